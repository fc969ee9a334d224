/*
 * Chooses the path of the engine program and tests whether a path exists or lies within a folder.
 */
#include "core/bridge/engine_location.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace zp::shell {

bool path_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string locate_engine(const std::string& program_path, const std::string& fallback) {
  if (program_path.empty()) return fallback;
  const std::filesystem::path folder = std::filesystem::path(program_path).parent_path();
  // A bare program name such as "app" has no parent folder to search.
  if (folder.empty()) return fallback;
  const std::string beside = (folder / "resources" / "engine" / "engine").string();
  // Without a fallback the path beside the program is returned even when nothing exists there, so
  // callers must still check it.
  return path_exists(beside) || fallback.empty() ? beside : fallback;
}

bool lies_inside(const std::string& path, const std::string& folder) {
  std::error_code ignored;
  const std::string resolved_path = std::filesystem::weakly_canonical(path, ignored).string();
  std::string resolved_folder = std::filesystem::weakly_canonical(folder, ignored).string();
  if (resolved_folder.empty()) return false;
  // The closing slash keeps "/a/build2/x" from counting as inside "/a/build".
  if (resolved_folder.back() != '/') resolved_folder += '/';
  return resolved_path.starts_with(resolved_folder);
}

}  // namespace zp::shell
