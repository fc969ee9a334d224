/*
 * Probes an input device through a temporary port that is connected and asked for its format but
 * never initialized.
 */
#include "host/audio/capture_format.h"

#include "host/audio/audio_backend.h"

bool zpCaptureFormat(const std::string& id, int& sampleRate, int& channels) {
  const std::unique_ptr<ZpCapturePort> port = zpAudioBackend().makeCapturePort();
  std::string detail;
  ZpMixFormat mix;
  if (!port->connect(detail) || !port->findEndpoint(id, mix)) return false;
  sampleRate = mix.sampleRate;
  channels = mix.channels;
  return true;
}
