#include "host/audio/zp_capture.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "host/audio/audio_backend.h"
#include "host/audio/realtime_thread.h"
#include "host/audio/stream_setup.h"
#include "host/audio/stream_timing.h"

struct ZpCapture::Impl {
  std::unique_ptr<ZpCapturePort> port;
  std::vector<float> zeros;  // the largest packet the stream can deliver, as silence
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
  impl->zeros.assign(static_cast<size_t>(port.maxPacketFrames()) * static_cast<size_t>(channels), 0.0f);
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
  const float* zeros = impl->zeros.data();
  const int zeroFrames = static_cast<int>(impl->zeros.size() / static_cast<size_t>(channels));
  while (!stopFlag) {
    if (!port.wait(kStreamWaitMs)) continue;
    const float* data = nullptr;
    int frames = 0;
    bool silent = false;
    while (port.nextPacket(data, frames, silent)) {
      if (push && frames > 0) {
        if (silent) {
          // A server that broke its own bound still gets its silence through, in pieces.
          for (int done = 0; done < frames; done += zeroFrames) push(zeros, std::min(zeroFrames, frames - done));
        } else {
          push(data, frames);
        }
      }
      port.releasePacket();
      silent = false;
    }
  }
}
