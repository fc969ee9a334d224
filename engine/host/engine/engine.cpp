#include "host/engine/engine.h"

#include <algorithm>

#include "host/audio/device_selection.h"
#include "host/engine/model_dir.h"
#include "voice/dsp/dsp_voice_model.h"

namespace {
// A render pull bound to one ring, one render stream and the engine's trim span. It delivers nothing until the ring
// holds one span, so that the capture's pieces and the render's requests, each on its own clock, always find audio
// waiting.
auto makePull(RingBuffer* ring, const ZpRender* out, const std::atomic<uint64_t>* spanFrames) {
  return [ring, out, spanFrames, primed = false](float* dst, int frames) mutable -> int {
    const uint64_t span = spanFrames->load(std::memory_order_relaxed);
    const auto ch = static_cast<uint64_t>(out->channels);
    if (!primed && (span == 0 || ring->available() < span * ch)) {
      std::fill_n(dst, static_cast<uint64_t>(frames) * ch, 0.0f);
      return 0;
    }
    primed = true;
    return renderPull(*ring, dst, frames, out->channels, span);
  };
}
}  // namespace

int renderPull(RingBuffer& ring, float* dst, int frames, int channels, uint64_t spanFrames) {
  const uint64_t ch = static_cast<uint64_t>(channels);
  const uint64_t span = spanFrames * ch;
  if (span > 0) ring.dropOldest(span * Engine::kRingTrimSpans, span, ch);
  const uint64_t got = ring.read(dst, static_cast<uint64_t>(frames) * ch);
  return static_cast<int>(got / ch);
}

Engine::Engine() : modelDir(defaultModelDir()) {
  auto first = std::make_unique<DspVoiceModel>();
  std::string scratch;
  first->load("original", scratch);
  model = std::move(first);
}

Engine::~Engine() {
  stop();
}

bool Engine::start(std::string& err) {
  if (running.load()) return true;

  const std::string captureId = zpResolveDevice(inputId, true);
  const std::string monitorId = zpResolveDevice(outputId, false);

  monitorOut = std::make_unique<ZpRender>();
  monitorRing = std::make_unique<RingBuffer>(kRingFloats);
  std::string streamErr;
  if (!monitorOut->open(monitorId, makePull(monitorRing.get(), monitorOut.get(), &ringTrimFrames_), streamErr)) {
    err = "Monitor-Output: " + streamErr;
    monitorOut.reset();
    monitorRing.reset();
    return false;
  }

  // Every stream of this start runs in the monitor's format (at most stereo): the server converts the microphone and
  // the cable, so blocks pass from the capture to both rings unchanged.
  const int rate = monitorOut->sampleRate;
  const int ch = monitorOut->channels;
  cableActive = false;
  std::string cableId, cableName;
  if (useCable && zpFindCable(cableId, cableName)) {
    cableOut = std::make_unique<ZpRender>();
    cableRing = std::make_unique<RingBuffer>(kRingFloats);
    std::string cableErr;
    if (cableOut->open(cableId, makePull(cableRing.get(), cableOut.get(), &ringTrimFrames_), cableErr, rate, ch)) {
      cableActive = true;
    } else {
      cableOut.reset();
      cableRing.reset();
    }
  }

  // The render streams take each piece of audio as soon as the capture has pushed it, not at their server's next
  // request: a request falling just before the capture's would leave the audio waiting for a whole period.
  capture.pushed = [this] {
    if (monitorOut) monitorOut->nudge();
    if (cableOut) cableOut->nudge();
  };
  if (!capture.open(
          captureId, [this](const float* block, int frames) { onCapture(block, frames); }, streamErr, rate, ch)) {
    err = "Capture: " + streamErr;
    monitorOut.reset();
    monitorRing.reset();
    cableOut.reset();
    cableRing.reset();
    cableActive = false;
    return false;
  }

  sampleRate = capture.sampleRate;
  channels = capture.channels;
  captureMs = capture.periodMs;
  renderMs = monitorOut->periodMs;
  const double spanMs = std::max(captureMs, static_cast<double>(kRingTrimMinMs));
  ringTrimFrames_.store(static_cast<uint64_t>(spanMs * sampleRate / 1000.0), std::memory_order_relaxed);

  if (monitorOut->sampleRate != capture.sampleRate || monitorOut->channels != capture.channels) {
    err = "Sampleraten/Kanäle von Capture (" + std::to_string(capture.sampleRate) + " Hz/" +
          std::to_string(capture.channels) + " ch) und Render (" + std::to_string(monitorOut->sampleRate) + " Hz/" +
          std::to_string(monitorOut->channels) + " ch) weichen ab — Resampling ist noch nicht drin";
    stop();
    return false;
  }

  {
    std::lock_guard lock(modelMtx);
    model->init(channels, static_cast<float>(sampleRate));
    post.init(channels, static_cast<float>(sampleRate));
  }
  prepareBlockBuffers();
  running.store(true);
  return true;
}

void Engine::stop() {
  running.store(false);
  capture.close();
  if (monitorOut) monitorOut->close();
  if (cableOut) cableOut->close();
  monitorOut.reset();
  cableOut.reset();
  monitorRing.reset();
  cableRing.reset();
  cableActive = false;
}

void Engine::setInput(const std::string& id) {
  inputId = id;
}

void Engine::setOutput(const std::string& id) {
  outputId = id;
}
