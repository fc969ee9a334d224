#pragma once
// What /proc/<pid>/stat tells of a process.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zptest {

struct ProcStat {
  pid_t pid = 0;
  std::string name;  // the kernel's short name, at most 15 characters
  char state = 0;    // 'R', 'S', … ('Z' for a zombie)
  pid_t parent = 0;
};

// The stat line of process `pid`, or nullopt when there is no such process.
std::optional<ProcStat> readProcStat(pid_t pid);

// Every process whose parent is `parent`, zombies included.
std::vector<ProcStat> childrenOf(pid_t parent);

}  // namespace zptest
