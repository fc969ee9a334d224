#include "core/bridge/engine_location.h"

#include <sys/stat.h>

#include <filesystem>

namespace zp::shell {

bool path_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string locate_engine(const std::string& program_path, const std::string& fallback) {
  if (program_path.empty()) return fallback;
  const std::filesystem::path folder = std::filesystem::path(program_path).parent_path();
  if (folder.empty()) return fallback;
  const std::string beside = (folder / "resources" / "engine" / "engine").string();
  return path_exists(beside) ? beside : fallback;
}

}  // namespace zp::shell
