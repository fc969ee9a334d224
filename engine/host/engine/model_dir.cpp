/*
 * Passes the choice of model directory on to the neural voice code.
 */
#include "host/engine/model_dir.h"

#include "voice/neural/model_dirs.h"

std::string defaultModelDir() {
  return defaultVoiceModelDir();
}
