// A stand-in for the engine program in the bridge tests. Reads lines from stdin and answers each by its content:
//   "delay <ms> <text>"  answers <text> after <ms> milliseconds
//   "silent"             answers nothing
//   "quit-now"           ends at once without an answer
//   "stop-reading"       answers "stopped", then reads nothing more until it is killed
//   "not-utf8"           answers a line that is not UTF-8
//   ""                   answers nothing (like the engine)
//   lines of 64 KiB and more answer "len:<bytes>"; every other line is echoed.
// ZP_FAKE_ENGINE_MODE=exit ends before reading, =crlf ends every answer in CR LF. ZP_FAKE_ENGINE_LOG names a file
// that gets "< <line>" for every line received and "> <answer>" before every answer.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

void log_line(const char* marker, const std::string& line) {
  const char* path = std::getenv("ZP_FAKE_ENGINE_LOG");
  if (!path) return;
  std::ofstream log(path, std::ios::app | std::ios::binary);
  log << marker << line << '\n';
}

// Logged first, so the log is complete by the time the shell has the answer.
void answer(const std::string& text, bool crlf) {
  log_line("> ", text);
  std::cout << text << (crlf ? "\r\n" : "\n") << std::flush;
}

}  // namespace

int main() {
  const char* mode_env = std::getenv("ZP_FAKE_ENGINE_MODE");
  const std::string mode = mode_env ? mode_env : "";
  if (mode == "exit") return 0;
  const bool crlf = mode == "crlf";
  std::string line;
  while (std::getline(std::cin, line)) {
    log_line("< ", line);
    if (line.empty() || line == "silent") continue;
    if (line == "quit-now") return 0;
    if (line == "stop-reading") {
      answer("stopped", crlf);
      for (;;) ::pause();
    }
    if (line == "not-utf8") {
      answer("\xff\xfe", crlf);
    } else if (line.rfind("delay ", 0) == 0) {
      const size_t space = line.find(' ', 6);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(line.substr(6, space - 6))));
      answer(line.substr(space + 1), crlf);
    } else if (line.size() >= 65536) {
      answer("len:" + std::to_string(line.size()), crlf);
    } else {
      answer(line, crlf);
    }
  }
  return 0;
}
