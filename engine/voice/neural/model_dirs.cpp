/*
 * Resolves the model folders from the environment at each call and caches nothing. Both default
 * folders share one helper, which falls back to the user folder.
 */
#include "voice/neural/model_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {
std::string env(const char* name) {
  const char* value = std::getenv(name);
  // A std::string must not be built from a null pointer; unset thus reads the same as empty.
  return value != nullptr ? value : "";
}

std::string homeDir() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  // Without a usable entry here the home is empty and the folder starts at /.local/share.
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::string envOrUserDir(const char* name) {
  std::string dir = env(name);
  return dir.empty() ? userModelDir() : dir;
}
}  // namespace

std::string userModelDir() {
  std::string dataHome = env("XDG_DATA_HOME");
  // The XDG rules ignore a relative value.
  if (dataHome.empty() || dataHome[0] != '/') dataHome = homeDir() + "/.local/share";
  return dataHome + "/zirpomat/models";
}

std::string defaultVoiceModelDir() {
  return envOrUserDir("ZP_MODEL_DIR");
}

std::string defaultBaseModelDir() {
  return envOrUserDir("ZP_BASE_MODEL_DIR");
}
