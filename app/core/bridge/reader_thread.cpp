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

// Closes `output` and drops `sender` on returning: true when the output ended or failed, false when reading stopped on
// a line.
bool read_lines(UniqueFd output, LineSender sender) {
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
      if (!deliver(std::move(pending), sender)) return false;
      pending.clear();
    }
    pending.append(buffer + start, static_cast<size_t>(count) - start);
  }
  // A last line without its line feed still counts as a line.
  if (!pending.empty()) deliver(std::move(pending), sender);
  return true;
}

void run_reader(UniqueFd output, LineSender sender, const std::function<void()>& output_ended) {
  // The channel is closed before the notice, so whoever hears of the end finds it closed too.
  const bool ended = read_lines(std::move(output), std::move(sender));
  if (ended && output_ended) output_ended();
}

}  // namespace

void start_reader_thread(UniqueFd output, LineSender sender, std::function<void()> output_ended) {
  std::thread(run_reader, std::move(output), std::move(sender), std::move(output_ended)).detach();
}

}  // namespace zp::shell
