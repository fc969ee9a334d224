#include "core/bridge/reader_thread.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "core/bridge/utf8_check.h"

namespace zp::shell {
namespace {

// Sends one line unless it is not UTF-8; false when reading must stop.
bool deliver(std::string line, LineSender& sender) {
  if (!is_valid_utf8(line)) return false;
  return sender.send(std::move(line));
}

void read_lines(UniqueFd output, LineSender sender) {
  constexpr size_t kBufferSize = 8192;
  char buffer[kBufferSize];
  std::string pending;
  for (;;) {
    const ssize_t count = ::read(output.get(), buffer, kBufferSize);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    size_t start = 0;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
      if (buffer[i] != '\n') continue;
      pending.append(buffer + start, i - start);
      start = i + 1;
      if (!pending.empty() && pending.back() == '\r') pending.pop_back();
      if (!deliver(std::move(pending), sender)) return;
      pending.clear();
    }
    pending.append(buffer + start, static_cast<size_t>(count) - start);
  }
  // A last line without its line feed still counts as a line.
  if (!pending.empty()) deliver(std::move(pending), sender);
}

}  // namespace

void start_reader_thread(UniqueFd output, LineSender sender) {
  std::thread(read_lines, std::move(output), std::move(sender)).detach();
}

}  // namespace zp::shell
