#include "host/audio/zp_capture.h"

#include <thread>
#include <vector>

#include "host/audio/audio_backend.h"
#include "host/audio/realtime_thread.h"
#include "host/audio/stream_setup.h"
#include "host/audio/stream_timing.h"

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

  ZpMixFormat format;
  if (!zpFindStreamFormat(port, id, "Capture", format, err)) return false;
  channels = format.channels;
  sampleRate = format.sampleRate;
  if (!zpInitializeStream(port, format, "Capture", err)) return false;
  periodMs = port.periodMs();
  if (!zpStartStream(port, "Capture", err)) return false;
  stopFlag = false;
  impl->thread = std::thread(&ZpCapture::threadMain, this);
  isOpen = true;
  return true;
}

void ZpCapture::close() {
  if (!impl) return;
  zpStopStreamThread(stopFlag, impl->port.get(), impl->thread);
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
      port.releasePacket();
      silent = false;
    }
  }
}
