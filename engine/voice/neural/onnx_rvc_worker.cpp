/*
 * Runs the worker thread between the two rings. Each round fills pending from inRing up to one
 * chunk plus look-ahead, puts history in front, converts, fades the start against the previous
 * tail and writes the resampled result to outRing. It then moves on by one chunk, so the
 * look-ahead becomes the start of the next one. Only rings and atomics are shared with process
 * while both run.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include "voice/neural/onnx_rvc_model.h"
#include "voice/neural/rvc_log.h"

namespace {
constexpr size_t kMaxRead = 512;  // samples per ring read
constexpr int kIdleSteps = 50;    // sleeps of kIdleStep in a row when starved, about 100 ms
constexpr auto kIdleStep = std::chrono::milliseconds(2);
constexpr auto kDropLogInterval = std::chrono::seconds(1);
}  // namespace

void OnnxRvcModel::reportInputDrops() {
  if (inDropped.load() == 0) return;
  const auto now = std::chrono::steady_clock::now();
  // Within the interval the count stays in inDropped and adds to the next message.
  if (now - lastDropLog_ < kDropLogInterval) return;
  lastDropLog_ = now;
  rvcLog("[rvc] Warnung: Eingangs-FIFO voll — %zu Samples verworfen", static_cast<size_t>(inDropped.exchange(0)));
}

void OnnxRvcModel::workerMain() {
  const int c = conv.chunkSamples;
  const size_t need = static_cast<size_t>(c) + kLookAhead;
  std::vector<float> window(static_cast<size_t>(c) + kHistory + kLookAhead);
  std::vector<float> piece(kMaxRead);
  std::vector<float> out;
  std::vector<float> resampled;
  std::string err;
  pending.reserve(need + kMaxRead);

  while (running) {
    while (running && pending.size() < need) {
      reportInputDrops();
      // Never reads beyond need, so pending holds exactly one window's worth at the conversion and
      // 320 samples after the erase.
      const size_t want = std::min(need - pending.size(), kMaxRead);
      const size_t got = inRing->read(piece.data(), want);
      if (got > 0) {
        pending.insert(pending.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        continue;
      }
      wake = false;
      // Input that arrived just before the flag was cleared would otherwise wait for the whole idle period.
      if (inRing->available() > 0) continue;
      for (int i = 0; i < kIdleSteps && running && !wake; i++) std::this_thread::sleep_for(kIdleStep);
    }
    if (!running) break;

    std::copy(history.begin(), history.end(), window.begin());
    std::copy_n(pending.begin(), need, window.begin() + kHistory);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = conv.convertChunk(window.data(), out, err);
    lastChunkMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) {
      rvcLog("[rvc] Chunk-Fehler: %s", err.c_str());
      // Silence of the chunk's own length keeps output and input aligned: c samples at 16 kHz last
      // as long as 2.5·c at 40 kHz, so 16000 become 40000.
      out.assign(static_cast<size_t>(5 * c) / 2, 0.0f);
    }

    if (out.size() > kFadeSamples) {
      const bool blend = hasTail && tail.size() == kFadeSamples;
      for (int i = 0; i < kFadeSamples; i++) {
        // The gain rises from 0, at i = 100 it is 0.25; without a previous tail the chunk fades in
        // from silence.
        const float g = static_cast<float>(i) / kFadeSamples;
        out[i] = g * out[i] + (blend ? (1.0f - g) * tail[i] : 0.0f);
      }
      tail.assign(out.end() - kFadeSamples, out.end());
      hasTail = true;
    }

    if (outRs) {
      resampled.clear();
      outRs->push(out.data(), out.size(), resampled);
      const uint64_t stored = outRing->write(resampled.data(), resampled.size());
      if (stored < resampled.size()) {
        // The input behind refused output never plays, so it leaves the frames taken in.
        framesIn.fetch_sub(static_cast<int64_t>(resampled.size() - stored));
        rvcLog("[rvc] Warnung: Ausgangs-FIFO voll — %zu Samples verworfen", resampled.size() - stored);
      }
    }
    // Raised after the write, because process stops passing its input through as soon as this is
    // not 0.
    chunksDone.fetch_add(1);

    // Must precede the erase: these are the last 640 samples of the chunk being dropped. Needs c
    // >= kHistory.
    std::copy(pending.begin() + (c - kHistory), pending.begin() + c, history.begin());
    pending.erase(pending.begin(), pending.begin() + c);
  }
}
