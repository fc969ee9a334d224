/*
 * Returns what defaultVoiceModelDir gives, adding no rule of its own.
 */
#include "host/model_dir.h"

#include "voice/model_dirs.h"

std::string defaultModelDir() {
  return defaultVoiceModelDir();
}
