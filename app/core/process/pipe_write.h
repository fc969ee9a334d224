#pragma once
// Writing a whole text to a pipe.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace zp::shell {

// Writes every byte of `bytes` to `fd`, retrying after signals and partial writes; false with the system's text in
// `error` when a write fails (EPIPE for a reader that is gone, given SIGPIPE is ignored). Blocks while the pipe is
// full.
bool write_all(int fd, std::string_view bytes, std::string& error);

enum class WriteStatus { written, failed, timed_out };

// Like write_all on a non-blocking `fd`, but waits for room in a full pipe only until `deadline`: timed_out when the
// reader has not taken every byte by then, failed with the system's text in `error`. Adds the bytes that went out to
// `sent`, so a caller can tell a write that never began from one cut short.
WriteStatus write_all_before(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline,
                             std::string& error, size_t& sent);

// Ignores SIGPIPE for the whole process once, so a write to a dead child fails instead of ending the process.
void ignore_sigpipe();

}  // namespace zp::shell
