/*
 * Scans the buffered chunk for a line feed with memchr, appends what precedes it and refills the
 * chunk only once it is used up.
 */
#include "host/protocol/line_reader.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

LineReader::Result LineReader::next(std::string& line, size_t maxBytes) {
  line.clear();
  bool tooLong = false;
  for (;;) {
    if (begin_ == end_) {
      const ssize_t got = ::read(fd_, chunk_.data(), chunk_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return Result::End;
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    const char* from = chunk_.data() + begin_;
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
    const size_t take = lf ? static_cast<size_t>(lf - from) : end_ - begin_;
    if (!tooLong) {
      // Checked before appending, so line stays within maxBytes. Once over, the rest is consumed
      // but not stored until the line feed.
      if (line.size() + take > maxBytes) {
        tooLong = true;
        line.clear();
      } else {
        line.append(from, take);
      }
    }
    begin_ += take;
    if (lf) {
      ++begin_;
      return tooLong ? Result::TooLong : Result::Line;
    }
  }
}
