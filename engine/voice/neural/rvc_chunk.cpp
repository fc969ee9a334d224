/*
 * Converts one window of 16 kHz audio by running three models in turn: pitch from a mel spectrum,
 * content features from the samples, then the voice model on both plus noise. Pitch and content
 * are cut to the same 10 ms frames of the chunk, leaving out the history at the window's start.
 * Each failing stage returns at once, and out and the statistics are written only after the last
 * check.
 */
#include <algorithm>
#include <chrono>
#include <cstring>

#include "voice/neural/gaussian_noise.h"
#include "voice/neural/ort_run.h"
#include "voice/neural/pitch_decoding.h"
#include "voice/neural/rvc_converter.h"
#include "voice/neural/rvc_log.h"
#include "voice/neural/voice_model_run.h"

namespace {
constexpr int kHistory = 640;                                  // window samples before the chunk
constexpr int kWindowExtra = 960;                              // history plus 320 look-ahead samples
constexpr int kSamplesPerFrame = 160;                          // 10 ms at 16 kHz
constexpr int kOutPerFrame = 400;                              // 10 ms at 40 kHz
constexpr int kFirstPitchFrame = kHistory / kSamplesPerFrame;  // the pitch frame of the chunk's first frame
constexpr int kFirstContentFrame = 2;                          // the content frames of the history are skipped
constexpr int kPitchFrameMultiple = 32;

using Clock = std::chrono::steady_clock;

double elapsedMs(Clock::time_point from, Clock::time_point to) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1000000.0;
}
}  // namespace

bool RvcConverter::convertChunk(const float* window, std::vector<float>& out, std::string& err) {
  if (!hubert || !rmvpe || !voice) {
    err = "RVC nicht bereit";
    return false;
  }
  const int c = chunkSamples;
  const int n = c + kWindowExtra;
  const int t = c / kSamplesPerFrame;
  const size_t frames = static_cast<size_t>(t);

  const Clock::time_point t0 = Clock::now();
  std::vector<float> melOut;
  const int f = mel.compute(window, n, melOut);
  // Rounds the frame count up to a multiple of 32 for the pitch model: 101 frames become 128, and
  // 128 stay 128. The added columns remain zero.
  const int fp = kPitchFrameMultiple * (1 + (f - 1) / kPitchFrameMultiple);
  const int bands = mel.config().nMels;
  std::vector<float> pitchIn(static_cast<size_t>(bands) * fp, 0.0f);
  for (int m = 0; m < bands; m++) {
    // Bands are copied one by one because a padded row is longer than a mel row; one block copy
    // would shift every band after the first.
    std::copy_n(melOut.data() + static_cast<size_t>(m) * f, f, pitchIn.data() + static_cast<size_t>(m) * fp);
  }
  const Clock::time_point t1 = Clock::now();

  const int64_t pitchShape[] = {1, bands, fp};
  const TensorIn pitchTensor{pitchIn.data(), pitchShape, 3, pitchIn.size(), 1};
  std::vector<float> salience;
  std::vector<int64_t> shape;
  std::string runErr;
  if (!ortRun(*rmvpe, &pitchTensor, 1, {0}, 0, salience, shape, runErr)) {
    err = "rmvpe: " + runErr;
    return false;
  }
  const Clock::time_point t2 = Clock::now();

  // A batch of 0 would announce frames that the output does not hold.
  if (shape.size() != 3 || (shape[2] != kPitchBins && shape[1] != kPitchBins) || shape[0] < 1) {
    err = "rmvpe: unerwartete Ausgabeform";
    return false;
  }
  int64_t pitchFrames = shape[1];
  // The model may put bins before frames. That layout is transposed here, because rmvpeDecodeFrame
  // reads the 360 values of one frame as a contiguous run.
  if (shape[2] != kPitchBins) {
    pitchFrames = shape[2];
    std::vector<float> frameMajor(static_cast<size_t>(pitchFrames) * kPitchBins);
    for (int64_t fr = 0; fr < pitchFrames; fr++) {
      for (int b = 0; b < kPitchBins; b++) frameMajor[fr * kPitchBins + b] = salience[b * pitchFrames + fr];
    }
    salience.swap(frameMajor);
  }

  std::vector<int64_t> pitch(frames);
  std::vector<float> pitchf(frames);
  // Read once, so that a factor written meanwhile takes effect between chunks and not within one.
  const float factor = f0Factor.load(std::memory_order_relaxed);
  for (size_t i = 0; i < frames; i++) {
    // The chunk starts at pitch row 640 / 160 = 4. Rows past the model's output count as unvoiced.
    const int64_t row = static_cast<int64_t>(i) + kFirstPitchFrame;
    float hz = row < pitchFrames ? rmvpeDecodeFrame(salience.data() + row * kPitchBins) : 0.0f;
    if (hz > 0.0f) hz *= factor;
    pitchf[i] = hz;
    pitch[i] = coarsePitch(hz);
  }

  const int64_t audioShape[] = {1, n};
  const TensorIn audioTensor{window, audioShape, 2, static_cast<size_t>(n), 1};
  std::vector<float> content;
  if (!ortRun(*hubert, &audioTensor, 1, {0}, 0, content, shape, runErr)) {
    err = "hubert: " + runErr;
    return false;
  }
  const Clock::time_point t3 = Clock::now();

  if (shape.size() != 3 || shape[2] != kVoiceContentDim) {
    err = "hubert: unerwartete Ausgabeform";
    return false;
  }
  const int64_t contentFrames = shape[1];
  if (contentFrames < 1 || shape[0] < 1) {
    err = "hubert: Ausgabe ohne Frames";
    return false;
  }
  std::vector<float> phone(frames * kVoiceContentDim);
  for (size_t i = 0; i < frames; i++) {
    // One content row serves two frames: i = 0 and 1 take row 2, i = 2 and 3 take row 3. The last
    // row repeats when the output is shorter.
    const int64_t row = std::min<int64_t>(static_cast<int64_t>(i) / 2 + kFirstContentFrame, contentFrames - 1);
    std::memcpy(phone.data() + i * kVoiceContentDim, content.data() + row * kVoiceContentDim,
                kVoiceContentDim * sizeof(float));
  }

  std::vector<float> noise(frames * kVoiceNoiseChannels);
  fillGaussianNoise(noiseState, noise.data(), noise.size());

  std::vector<float> v;
  if (!voiceModelRun(*voice, phone, pitch, pitchf, noise, v, shape, runErr)) {
    err = "voice: " + runErr;
    return false;
  }
  const Clock::time_point t4 = Clock::now();

  const size_t got = v.size();
  const size_t expected = frames * kOutPerFrame;
  if (got == 0) {
    err = "voice: Ausgabe ohne Samples";
    return false;
  }
  if (got == expected) {
    out.swap(v);
  } else {
    rvcLog("[rvc] Warnung: voice-Ausgabe %zu Samples, erwartet %zu — strecke linear", got, expected);
    out.resize(expected);
    for (size_t i = 0; i < expected; i++) {
      // Maps end to end: with 200 samples for 400, i = 399 lands on sample 199. The limits below
      // keep rounding from reading past the last sample.
      const float pos = static_cast<float>(i) * static_cast<float>(got - 1) / static_cast<float>(expected - 1);
      const size_t k = std::min(static_cast<size_t>(pos), got - 1);
      const float frac = pos - static_cast<float>(k);
      out[i] = (1.0f - frac) * v[k] + frac * v[std::min(k + 1, got - 1)];
    }
  }

  // Counted on success alone, so each stage sum divided by this count is a mean per converted
  // chunk.
  chunksConverted++;
  melMs += elapsedMs(t0, t1);
  rmvpeMs += elapsedMs(t1, t2);
  hubertMs += elapsedMs(t2, t3);
  voiceMs += elapsedMs(t3, t4);
  return true;
}
