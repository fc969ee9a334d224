#pragma once
// Helpers of the shell core tests: files, waiting for conditions, this process's children.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zptest {

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text, bool executable = false);

// Pids of the processes whose parent is this process (zombies included).
std::vector<pid_t> childrenOfThisProcess();

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when there is no such process.
char processState(pid_t pid);

}  // namespace zptest
