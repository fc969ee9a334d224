#include "core/system/installed_program.h"

#include <sys/stat.h>

#include <string_view>

#include "core/process/program_path.h"

namespace zp::shell {

bool installed_program_path(std::string& path, std::string& error) {
  if (!own_program_path(path, error)) return false;
  constexpr std::string_view kDeleted = " (deleted)";
  if (!path.ends_with(kDeleted)) return true;
  // Only the running file itself may carry the ending in its name.
  struct stat named = {};
  struct stat running = {};
  if (::stat(path.c_str(), &named) == 0 && ::stat("/proc/self/exe", &running) == 0 && named.st_dev == running.st_dev &&
      named.st_ino == running.st_ino) {
    return true;
  }
  path.resize(path.size() - kDeleted.size());
  return true;
}

}  // namespace zp::shell
