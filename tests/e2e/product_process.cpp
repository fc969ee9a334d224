#include "e2e/product_process.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/window/live_window.h"
#include "core/command_table.h"

// The product's page packed with the local account stand-in as its account service; the live window opens it.
namespace zp::context {
const PageContext& standInPage();
}
const zp::context::PageContext& zp::context::windowFixturePage() {
  return zp::context::standInPage();
}

namespace zptest {

zp::window::CommandHandler productCommands() {
  return zp::shell::dispatch_command;
}

std::vector<pid_t> childrenNamed(const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid …; comm may hold spaces and parentheses, so it ends at the last ')'.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
    if (parent != getpid() || state == 'Z') continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    if (name.empty() ? comm.rfind("WebKit", 0) != 0 : comm == name) found.push_back(std::stoi(pid));
  }
  return found;
}

}  // namespace zptest
