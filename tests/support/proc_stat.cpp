/*
 * Parses single stat lines from /proc, and finds the children of a process by parsing the line of
 * each numbered folder there and comparing the parent.
 */
#include "support/proc_stat.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace zptest {

std::optional<ProcStat> readProcStat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The name may hold spaces and parentheses itself: it ends at the last ')'.
  const size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcStat stat;
  stat.pid = pid;
  stat.name = line.substr(open + 1, close - open - 1);
  long parent = 0;
  // Behind the name come the state letter and the parent: "42 (a (b) c) S 7 ..." gives the name "a
  // (b) c", state 'S' and parent 7.
  if (std::sscanf(line.c_str() + close + 1, " %c %ld", &stat.state, &parent) != 2) return std::nullopt;
  stat.parent = static_cast<pid_t>(parent);
  return stat;
}

std::vector<ProcStat> childrenOf(pid_t parent) {
  std::vector<ProcStat> children;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end between the listing and this read; it then gives nullopt and is passed
    // over.
    const auto stat = readProcStat(static_cast<pid_t>(std::stol(name)));
    if (stat && stat->parent == parent) children.push_back(*stat);
  }
  return children;
}

}  // namespace zptest
