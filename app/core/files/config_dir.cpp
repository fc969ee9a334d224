/*
 * Picks the configuration folder from the environment, read afresh on each call; whether the
 * folder exists is not checked here.
 */
#include "core/files/config_dir.h"

#include <cstdlib>

namespace zp::shell {

bool user_config_dir(std::string& dir, std::string& error) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) {
    dir = config;
    return true;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    error = "Konfigurationsordner unbekannt: weder XDG_CONFIG_HOME noch HOME ist gesetzt";
    return false;
  }
  // HOME=/home/a gives /home/a/.config.
  dir = std::string(home) + "/.config";
  return true;
}

}  // namespace zp::shell
