/*
 * Wraps a non-blocking kernel eventfd: raise adds one to its counter, and wait polls the
 * descriptor and then reads it.
 */
#include "host/audio/pulse/wake_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::raise() {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  // Fails only when the counter is full, and then the flag is raised already.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

bool WakeEvent::wait(int timeoutMs) {
  if (fd_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  pollfd entry{fd_, POLLIN, 0};
  if (::poll(&entry, 1, timeoutMs) <= 0) return false;
  uint64_t count = 0;
  // The read resets the counter to zero, so three raises before one wait give a single true, and
  // the next wait blocks again.
  return ::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}
