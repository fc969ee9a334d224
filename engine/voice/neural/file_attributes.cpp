/*
 * Relies on stat, which follows symbolic links, so a dangling link yields false.
 */
#include "voice/neural/file_attributes.h"

#include <sys/stat.h>

bool existsAndNotDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
