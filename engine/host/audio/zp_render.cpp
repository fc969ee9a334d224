#include "host/audio/zp_render.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "host/audio/audio_backend.h"
#include "host/audio/realtime_thread.h"
#include "host/audio/stream_setup.h"
#include "host/audio/stream_timing.h"

struct ZpRender::Impl {
  std::unique_ptr<ZpRenderPort> port;
  std::thread thread;
};

ZpRender::ZpRender() = default;

ZpRender::~ZpRender() {
  close();
}

bool ZpRender::open(const std::string& id, Pull newPull, std::string& err, int wantRate, int wantChannels) {
  if (impl) close();
  pull = std::move(newPull);
  impl = std::make_unique<Impl>();
  impl->port = zpAudioBackend().makeRenderPort();
  ZpRenderPort& port = *impl->port;

  ZpMixFormat device;
  if (!zpFindStreamFormat(port, id, "Render", device, err)) return false;
  ZpMixFormat format = zpRequestedFormat(device, wantRate, wantChannels);
  if (!zpInitializeStream(port, format, "Render", err)) return false;
  channels = format.channels;
  sampleRate = format.sampleRate;
  periodMs = port.periodMs();

  // A silent pre-fill of one period starts the stream without running dry while the first audio is on its way.
  int frames = std::min(port.writableFrames(), periodFrames());
  if (frames > 0) {
    if (float* block = port.beginWrite(frames)) {
      std::fill_n(block, static_cast<size_t>(frames) * static_cast<size_t>(channels), 0.0f);
      port.commitWrite(frames);
    }
  }
  if (!zpStartStream(port, "Render", err)) return false;
  stopFlag = false;
  impl->thread = std::thread(&ZpRender::threadMain, this);
  isOpen = true;
  return true;
}

void ZpRender::close() {
  if (!impl) return;
  zpStopStreamThread(stopFlag, impl->port.get(), impl->thread);
  impl.reset();
  isOpen = false;
}

void ZpRender::nudge() {
  nudged.store(true);
  if (impl) impl->port->nudge();
}

int ZpRender::periodFrames() const {
  return std::max(1, static_cast<int>(std::lround(periodMs * sampleRate / 1000.0)));
}

void ZpRender::threadMain() {
  zpTryRealtimePriority();
  ZpRenderPort& port = *impl->port;
  const auto samplesPerFrame = static_cast<size_t>(channels);
  const int lowWater = periodFrames();
  // A second of audio is more than the server ever asks for in one pass, so the loop never allocates.
  std::vector<float> scratch;
  scratch.reserve(static_cast<size_t>(sampleRate) * samplesPerFrame);
  while (!stopFlag) {
    if (!port.wait(kStreamWaitMs)) continue;
    underruns.fetch_add(static_cast<uint32_t>(port.takeUnderflows()));
    int frames = port.writableFrames();
    if (frames <= 0) continue;
    const int queued = port.queuedFrames();
    const bool atNudge = nudged.exchange(false);
    float* block = port.beginWrite(frames);
    if (!block) continue;
    scratch.resize(static_cast<size_t>(frames) * samplesPerFrame);
    const int taken = pull ? std::clamp(pull(scratch.data(), frames), 0, frames) : 0;
    // Silence goes out only where the stream would run dry before the next pass; otherwise what the callback did not
    // have yet is asked for again then, and the capture fills the ring meanwhile. A nudge brings the source's audio,
    // however little, and the next nudge brings more: silence after it would sit in front of that.
    int written = taken;
    if (!atNudge && taken < frames && queued + taken < lowWater) {
      written = std::min(frames, lowWater - queued);
      underruns.fetch_add(1);
    }
    std::copy_n(scratch.data(), static_cast<size_t>(written) * samplesPerFrame, block);
    port.commitWrite(written);
  }
}
