#include "host/model_dir.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>

namespace {
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string homeDir() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}
}  // namespace

std::string defaultModelDir() {
  std::string dir = env("ZP_MODEL_DIR");
  if (!dir.empty()) return dir;
  std::string dataHome = env("XDG_DATA_HOME");
  if (dataHome.empty() || dataHome[0] != '/') dataHome = homeDir() + "/.local/share";
  return dataHome + "/zirpomat/models";
}
