#pragma once

#include <array>
#include <cstddef>
#include <string>

// Reads lines from a file descriptor byte for byte in 64 KiB reads: every byte but the line feed, NUL included,
// belongs to the line. Bytes read past a line end wait in the chunk for the next call. One thread.
class LineReader {
 public:
  enum class Result {
    Line,     // `line` holds the next line without its line feed
    TooLong,  // the line had more than the allowed bytes; it was skipped up to its line feed, `line` is empty
    End,      // end of input or a read error; an unfinished last line is dropped
  };

  explicit LineReader(int fd) : fd_(fd) {}

  // Reads the next line into `line` (cleared first, capacity kept), holding at most maxBytes of it.
  Result next(std::string& line, size_t maxBytes);

 private:
  int fd_;
  std::array<char, 65536> chunk_{};
  size_t begin_ = 0;
  size_t end_ = 0;
};
