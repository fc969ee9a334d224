// The engine's protocol mode end to end, in process, on arbitrary bytes as its standard input. Audio never starts:
// the audio server named in the environment does not exist, so start and list_devices take their error paths at
// once, and the model folder is empty. Checked: exactly one reply line per non-empty, line-feed-terminated input line
// up to and including the first quit; each reply valid UTF-8 and a JSON object (by an independent parser) with a
// boolean ok, and an error text when ok is false; exit code 0 at the end of input.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/utf8.h"
#include "host/protocol/protocol_mode.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The contents of each line that should get a reply: line-feed-terminated, not empty once trailing CR and LF are
// gone. An unfinished last line gets none.
std::vector<std::string> commandLines(const std::string& input) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end = input.find('\n'); end != std::string::npos; end = input.find('\n', begin)) {
    std::string line = input.substr(begin, end - begin);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}

// True for a line that is plainly the quit command: a flat JSON object with cmd "quit" read by the independent
// parser, which skips a byte-order mark that the engine does not, and ends its input at a NUL byte, which the engine
// reads as a byte of the line (so no such line is a plain quit).
bool plainQuit(const std::string& line) {
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) return false;
  if (line.find('\0') != std::string::npos) return false;
  const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
  if (!json.is_object() || json.value("cmd", nlohmann::json()) != "quit") return false;
  for (const auto& member : json) {
    if (member.is_structured()) return false;
  }
  return true;
}

std::string readAll(int fd) {
  std::string out;
  char buffer[65536];
  require(lseek(fd, 0, SEEK_SET) == 0);
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    require(n >= 0);
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Runs protocol mode with `input` as standard input; returns its standard output.
std::string runOn(const std::string& input, int& exitCode) {
  static const int in = memfd_create("zp-protocol-in", 0);
  static const int out = memfd_create("zp-protocol-out", 0);
  require(in >= 0 && out >= 0);
  require(ftruncate(in, 0) == 0 && ftruncate(out, 0) == 0);
  require(pwrite(in, input.data(), input.size(), 0) == static_cast<ssize_t>(input.size()));
  require(lseek(in, 0, SEEK_SET) == 0 && lseek(out, 0, SEEK_SET) == 0);

  const int savedIn = dup(STDIN_FILENO);
  const int savedOut = dup(STDOUT_FILENO);
  require(savedIn >= 0 && savedOut >= 0);
  require(dup2(in, STDIN_FILENO) >= 0 && dup2(out, STDOUT_FILENO) >= 0);
  exitCode = runProtocolMode();
  require(dup2(savedIn, STDIN_FILENO) >= 0 && dup2(savedOut, STDOUT_FILENO) >= 0);
  close(savedIn);
  close(savedOut);
  return readAll(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char folder[] = "/tmp/zp-protocol-fuzz-XXXXXX";
  require(mkdtemp(folder) != nullptr);
  // Stays empty (nothing is ever written to the model folder), so removing the folder is enough.
  std::atexit([] { rmdir(folder); });
  setenv("ZP_MODEL_DIR", folder, 1);
  setenv("PULSE_SERVER", (std::string("unix:") + folder + "/no-server").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  int exitCode = -1;
  const std::string output = runOn(input, exitCode);
  require(exitCode == 0);
  require(output.empty() || output.back() == '\n');

  const std::vector<std::string> lines = commandLines(input);
  std::size_t replies = 0;
  bool quit = false;
  std::size_t begin = 0;
  while (begin < output.size()) {
    require(!quit);
    const std::size_t end = output.find('\n', begin);
    const std::string reply = output.substr(begin, end - begin);
    begin = end + 1;
    require(replies < lines.size());
    require(zpfuzz::validUtf8(reply));
    const nlohmann::json json = nlohmann::json::parse(reply, nullptr, false);
    require(json.is_object());
    require(json.contains("ok") && json["ok"].is_boolean());
    if (!json["ok"].get<bool>()) require(json.contains("error") && json["error"].is_string());
    const std::string& line = lines[replies];
    if (json.contains("bye")) {
      require(reply == "{\"ok\":true,\"bye\":true}");
      require(line.find("quit") != std::string::npos || line.find('\\') != std::string::npos);
      quit = true;
    } else {
      require(!plainQuit(line));
    }
    ++replies;
  }
  if (!quit) require(replies == lines.size());
  return 0;
}
