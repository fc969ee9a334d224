#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio/audio_backend.h"

namespace zptest {

// One packet a fake capture stream delivers.
struct FakePacket {
  int frames = 0;
  float value = 0.0f;   // every sample of the packet
  bool silent = false;  // flagged silent: `value` must never reach the callback
};

// A scripted audio server for tests of the device layer. Script it before use and install it with
// zpSetAudioBackend; the observations are safe to read from the test thread while streams run.
class FakeAudioBackend : public ZpAudioBackend {
 public:
  // Steps of a stream's open that can be made to fail.
  enum class Step { None, Connect, Initialize, Start };

  // The listing that listEndpoints gives, and from which call on (1 = the first) it throws `listError` instead;
  // 0 never throws.
  ZpEndpointListing listing;
  int failListFromCall = 0;
  std::string listError = "Verbindung zum Audio-Server fehlgeschlagen: Testfehler";

  // Formats of the listed devices by id; a device not in the map offers 32-bit float, 48000 Hz, stereo.
  std::map<std::string, ZpMixFormat> formats;
  // Whether streams run in the format they ask for, converted as a real server does; false: in the device's own.
  bool convertsFormats = true;
  Step failAt = Step::None;
  std::string failDetail = "Testfehler";
  double period = 10.0;                 // the granted period every stream reports
  int framesPerPass = 480;              // what a render stream takes in each pass
  std::atomic<int> queuedFrames{4800};  // what a render stream reports still queued in each pass
  std::atomic<int> underflows{0};       // server underflows a render stream reports once, at its next pass
  std::vector<FakePacket> packets;      // what a capture stream delivers, one packet per pass, then nothing
  int maxPacketFrames = 0;              // the bound a capture stream reports; 0: the largest scripted packet

  // Observations.
  std::atomic<int> listCalls{0};
  std::atomic<int> livePorts{0};          // ports not yet destroyed
  std::atomic<int> livePortsAtLookup{0};  // livePorts when a stream last looked its device up
  std::atomic<int> renderPasses{0};       // blocks committed after the pre-fill, empty ones too
  std::atomic<int> releasedPackets{0};
  std::atomic<int> nudges{0};           // calls of a render stream's nudge
  std::atomic<bool> prefilled{false};  // a render stream wrote its silent pre-fill before it started

  // What the last stream was opened on, in which format, and the last block a render stream played (as committed).
  std::string lastDevice() const;
  ZpMixFormat lastFormat() const;
  std::vector<float> lastBlock() const;

  ZpEndpointListing listEndpoints() override;
  std::unique_ptr<ZpRenderPort> makeRenderPort() override;
  std::unique_ptr<ZpCapturePort> makeCapturePort() override;

  // Used by the fake's streams.
  void noteOpened(const std::string& device, const ZpMixFormat& format);
  void notePlayed(const std::vector<float>& block);

 private:
  mutable std::mutex mutex_;
  std::string lastDevice_;
  ZpMixFormat lastFormat_;
  std::vector<float> lastBlock_;
};

}  // namespace zptest
