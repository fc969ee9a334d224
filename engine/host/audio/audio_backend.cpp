/*
 * Keeps the process-wide choice of audio backend and falls back to one PulseAudio instance, built
 * on first use.
 */
#include "host/audio/audio_backend.h"

#include "host/audio/pulse/pulse_backend.h"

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
