/*
 * Carries each capture block through mute, peak metering, voice model, gain and soundboard mixing
 * into the cable and monitor rings. prepareBlockBuffers must run before the first block and after
 * a change of channels, because onCapture indexes the working buffers without checking their size.
 * sbPlay and sbStop change the sound and its position under the lock the block path also takes, so
 * the two stay consistent.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "host/engine/engine.h"

void Engine::prepareBlockBuffers() {
  const size_t n = static_cast<size_t>(kMaxBlockFrames) * static_cast<size_t>(channels);
  work_.assign(n, 0.0f);
  chunk_.assign(n, 0.0f);
  monitorBlock_.assign(n, 0.0f);
}

void Engine::onCapture(const float* block, int frames) {
  if (!running.load(std::memory_order_acquire) || frames < 1 || frames > kMaxBlockFrames) return;
  const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  float* buf = work_.data();
  std::copy(block, block + n, buf);

  if (muted.load()) std::fill(buf, buf + n, 0.0f);

  float peak = 0.0f;
  for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(buf[i]));
  // A louder peak shows at once, otherwise the level falls by 8 % per block: after 1.0, silence
  // gives 0.92, then about 0.846.
  level.store(std::max(level.load() * 0.92f, peak));

  // The clock starts before the lock, so waiting for the main thread to release the model counts
  // as processing time.
  const auto t0 = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(modelMtx);
    model->process(buf, frames);
    if (model->kind() != "dsp") post.process(buf, frames);
  }
  const auto t1 = std::chrono::steady_clock::now();
  const double elapsedUs = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count() / 1000.0;
  procUs.store(procUs.load() * 0.9 + elapsedUs * 0.1);

  const float g = gain.load();
  if (g != 1.0f) {
    for (size_t i = 0; i < n; ++i) buf[i] *= g;
  }

  // Samples of chunk_ filled by this block; what lies beyond them is left from earlier blocks, so
  // both later uses stop at m.
  size_t m = 0;
  {
    std::lock_guard<std::mutex> lock(sbMtx);
    const size_t left = sb.size() - sbPos;
    if (left > 0) {
      m = std::min(n, left);
      const float vol = sbVol.load();
      for (size_t i = 0; i < m; ++i) chunk_[i] = sb[sbPos + i] * vol;
      sbPos += m;
      if (sbPos >= sb.size()) {
        sb.clear();
        sbPos = 0;
      }
    }
  }
  for (size_t i = 0; i < m; ++i) buf[i] = std::min(std::max(buf[i] + chunk_[i], -1.0f), 1.0f);

  const uint64_t frameSize = static_cast<uint64_t>(channels);
  if (cableRing) cableRing->write(buf, n, frameSize);
  if (monitorRing) {
    if (monitorGain.load() > 0.0f) {
      monitorRing->write(buf, n, frameSize);
    } else {
      // Without the voice, the monitor still gets a whole block: the sound's samples, then
      // silence.
      std::copy(chunk_.data(), chunk_.data() + m, monitorBlock_.data());
      std::fill(monitorBlock_.data() + m, monitorBlock_.data() + n, 0.0f);
      monitorRing->write(monitorBlock_.data(), n, frameSize);
    }
  }
}

void Engine::sbPlay(std::vector<float>&& samples) {
  std::vector<float> old;
  {
    std::lock_guard<std::mutex> lock(sbMtx);
    old.swap(sb);
    sb = std::move(samples);
    sbPos = 0;
  }
  // The old sound's storage is freed here, outside the lock the capture thread takes.
}

void Engine::sbStop() {
  std::lock_guard<std::mutex> lock(sbMtx);
  sb.clear();
  sbPos = 0;
}

bool Engine::sbPlaying() {
  std::lock_guard<std::mutex> lock(sbMtx);
  return sbPos < sb.size();
}

double Engine::latencyMs() const {
  double ms = model->latencySamples() * 1000.0 / sampleRate + captureMs + renderMs;
  // The fill counts floats, not frames: 1920 of them in 48000 Hz stereo are 20 ms.
  if (monitorRing) ms += static_cast<double>(monitorRing->available()) * 1000.0 / (double(sampleRate) * channels);
  return ms;
}

uint32_t Engine::underruns() const {
  uint32_t total = 0;
  if (monitorOut) total += monitorOut->underruns.load();
  if (cableOut) total += cableOut->underruns.load();
  return total;
}
