/*
 * Returns the backend last set, which stays the caller's, or else a PulseBackend shared by every
 * call.
 */
#include "host/audio_backend.h"

#include "host/pulse_backend.h"

namespace {
ZpAudioBackend* g_chosenBackend = nullptr;
}  // namespace

ZpAudioBackend& zpAudioBackend() {
  static PulseBackend pulse;
  return g_chosenBackend ? *g_chosenBackend : pulse;
}

void zpSetAudioBackend(ZpAudioBackend* backend) {
  g_chosenBackend = backend;
}
