/*
 * Pushes a whole text into a descriptor in spite of signals and short writes, either blocking or
 * up to a deadline. Both loops shrink a view of the unsent rest until it is empty.
 */
#include "core/process/pipe_write.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "core/process/system_text.h"

namespace zp::shell {

bool write_all(int fd, std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = system_text(errno);
      return false;
    }
    // After 4 of 10 bytes, the next round offers the last 6.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

WriteStatus write_all_before(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline,
                             std::string& error, size_t& sent) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      sent += static_cast<size_t>(written);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = system_text(errno);
      return WriteStatus::failed;
    }
    // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as over.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The deadline is looked at only when the pipe is full; writes that make progress are not cut
    // off by it.
    if (left.count() <= 0) return WriteStatus::timed_out;
    // Room, a vanished reader (the next write then fails) or the end of the wait; the loop tells them apart.
    pollfd room{fd, POLLOUT, 0};
    // The cap keeps the value within int; a longer wait just takes more rounds.
    const int wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000));
    if (::poll(&room, 1, wait_ms) < 0 && errno != EINTR) {
      error = system_text(errno);
      return WriteStatus::failed;
    }
  }
  return WriteStatus::written;
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace zp::shell
