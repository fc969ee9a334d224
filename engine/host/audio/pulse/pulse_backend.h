#pragma once

#include "host/audio/audio_backend.h"

// The audio backend on a PulseAudio server (also PipeWire's), reached the way every client reaches it (PULSE_SERVER
// or the user's default). Holds no state: every call opens its own connection.
class PulseBackend : public ZpAudioBackend {
 public:
  // Main thread: sources without monitors, sinks and the server's defaults; a list the server refuses or does not
  // give within the time-out stays empty. Throws std::runtime_error("Verbindung zum Audio-Server fehlgeschlagen: …").
  ZpEndpointListing listEndpoints() override;
  std::unique_ptr<ZpRenderPort> makeRenderPort() override;
  std::unique_ptr<ZpCapturePort> makeCapturePort() override;
};
