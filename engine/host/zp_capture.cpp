/*
 * Captures audio from an endpoint on a thread of its own and hands the packets to the push
 * callback. open connects, checks the format, and starts the port and then the thread; threadMain
 * waits, drains the pending packets and repeats until stopFlag is set. close joins that thread
 * before it destroys the port, which the thread uses by reference.
 */
#include "host/zp_capture.h"

#include <thread>
#include <vector>

#include "host/audio_backend.h"
#include "host/realtime_thread.h"
#include "host/stream_timing.h"

struct ZpCapture::Impl {
  std::unique_ptr<ZpCapturePort> port;
  std::thread thread;
};

ZpCapture::ZpCapture() = default;

ZpCapture::~ZpCapture() {
  close();
}

bool ZpCapture::open(const std::string& id, Push newPush, std::string& err) {
  if (impl) close();
  push = std::move(newPush);
  impl = std::make_unique<Impl>();
  impl->port = zpAudioBackend().makeCapturePort();
  ZpCapturePort& port = *impl->port;

  std::string detail;
  // A failure from here on leaves impl set but without a thread; the next open or close clears it.
  if (!port.connect(detail)) {
    err = "Verbindung zum Audio-Server fehlgeschlagen: " + detail;
    return false;
  }
  ZpMixFormat format;
  if (!port.findEndpoint(id, format)) {
    err = "Capture-Endpoint nicht gefunden: " + (id.empty() ? std::string("(Standard)") : id);
    return false;
  }
  if (!isFloatFormat(format)) {
    err = "Mix-Format ist nicht float32 — wird nicht unterstützt";
    return false;
  }
  channels = format.channels;
  sampleRate = format.sampleRate;
  if (!port.initialize(format, kStreamBufferMs, detail)) {
    err = "Capture-Stream-Verbindung fehlgeschlagen: " + detail;
    return false;
  }
  periodMs = port.periodMs();
  if (!port.start()) {
    err = "Capture Start fehlgeschlagen";
    return false;
  }
  // An earlier close leaves the flag set, and a new thread would then end at once.
  stopFlag = false;
  impl->thread = std::thread(&ZpCapture::threadMain, this);
  isOpen = true;
  return true;
}

void ZpCapture::close() {
  if (!impl) return;
  // Set before the interrupt, so that a wait ended by it finds the flag. push must not call close,
  // which would join its own thread.
  stopFlag = true;
  if (impl->port) impl->port->interrupt();
  if (impl->thread.joinable()) impl->thread.join();
  impl.reset();
  isOpen = false;
}

void ZpCapture::threadMain() {
  zpTryRealtimePriority();
  ZpCapturePort& port = *impl->port;
  const auto samplesPerFrame = static_cast<size_t>(channels);
  std::vector<float> zeros;  // grows to the largest silent packet seen, then serves every later one
  while (!stopFlag) {
    if (!port.wait(kStreamWaitMs)) continue;
    const float* data = nullptr;
    int frames = 0;
    bool silent = false;
    while (port.nextPacket(data, frames, silent)) {
      if (push && frames > 0) {
        if (silent) {
          const size_t samples = static_cast<size_t>(frames) * samplesPerFrame;
          if (zeros.size() < samples) zeros.resize(samples, 0.0f);
          push(zeros.data(), frames);
        } else {
          push(data, frames);
        }
      }
      // push gets the port's own pointer, so it must be done with the data before this release.
      port.releasePacket();
      silent = false;
    }
  }
}
