#include "voice/dsp/pitch_shifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/core/fft.h"

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;
}  // namespace

PitchShifter::PitchShifter(int fftSize, int osamp, float sampleRate)
    : fftSize_(fftSize),
      osamp_(osamp),
      sampleRate_(sampleRate),
      inQueue_(fftSize),
      outQueue_(fftSize),
      spectrum_(2 * fftSize),
      prevPhase_(fftSize / 2 + 1),
      phaseSum_(fftSize / 2 + 1),
      overlapAcc_(2 * fftSize),
      binFreq_(fftSize),
      binMag_(fftSize),
      shiftFreq_(fftSize),
      shiftMag_(fftSize),
      window_(fftSize) {
  for (int k = 0; k < fftSize; k++) {
    window_[k] = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(k) / static_cast<float>(fftSize));
  }
}

void PitchShifter::reset() {
  std::fill(inQueue_.begin(), inQueue_.end(), 0.0f);
  std::fill(outQueue_.begin(), outQueue_.end(), 0.0f);
  std::fill(prevPhase_.begin(), prevPhase_.end(), 0.0f);
  std::fill(phaseSum_.begin(), phaseSum_.end(), 0.0f);
  std::fill(overlapAcc_.begin(), overlapAcc_.end(), 0.0f);
  fillPos_ = 0;
}

void PitchShifter::fft(float* data, int sign) {
  zpFft(data, fftSize_, sign);
}

void PitchShifter::process(float ratio, const float* in, float* out, int n) {
  const float r = ratio > 0.02f ? ratio : 0.02f;
  if (std::fabs(r - 1.0f) < 0.0001f) {
    if (in != out && n > 0) std::copy(in, in + n, out);
    return;
  }
  const int lat = latency();
  if (fillPos_ == 0) fillPos_ = lat;
  for (int i = 0; i < n; i++) {
    inQueue_[fillPos_] = in[i];
    out[i] = outQueue_[fillPos_ - lat];
    fillPos_++;
    if (fillPos_ >= fftSize_) {
      fillPos_ = lat;
      processFrame(r);
    }
  }
}

void PitchShifter::processFrame(float r) {
  const int hop = fftSize_ / osamp_;
  const int half = fftSize_ / 2;
  const float binHz = sampleRate_ / static_cast<float>(fftSize_);
  const float expected = kTwoPi * static_cast<float>(hop) / static_cast<float>(fftSize_);
  const float osamp = static_cast<float>(osamp_);

  for (int k = 0; k < fftSize_; k++) {
    spectrum_[2 * k] = inQueue_[k] * window_[k];
    spectrum_[2 * k + 1] = 0.0f;
  }
  fft(spectrum_.data(), -1);

  // Analysis: true frequency of every bin from its phase advance since the previous frame.
  for (int k = 0; k <= half; k++) {
    const float re = spectrum_[2 * k];
    const float im = spectrum_[2 * k + 1];
    const float magnitude = 2.0f * std::sqrt(re * re + im * im);
    const float phase = std::atan2(im, re);
    float d = phase - prevPhase_[k];
    // A sample that is not finite makes its frame's phases NaN: the bin starts afresh instead of keeping it.
    prevPhase_[k] = std::isfinite(phase) ? phase : 0.0f;
    if (!std::isfinite(d)) d = 0.0f;
    d -= static_cast<float>(k) * expected;
    int q = static_cast<int>(d / kPi);
    if (q >= 0) {
      q += q & 1;
    } else {
      q -= q & 1;
    }
    d -= kPi * static_cast<float>(q);
    binFreq_[k] = static_cast<float>(k) * binHz + (osamp * d / kTwoPi) * binHz;
    binMag_[k] = magnitude;
  }

  // Shift. k·r is tested in float before the conversion: a huge ratio would overflow the int target index.
  std::fill(shiftMag_.begin(), shiftMag_.end(), 0.0f);
  std::fill(shiftFreq_.begin(), shiftFreq_.end(), 0.0f);
  const float limit = static_cast<float>(half + 1);
  for (int k = 0; k <= half; k++) {
    const float target = static_cast<float>(k) * r;
    if (!(target < limit)) continue;
    const int j = static_cast<int>(target);
    shiftMag_[j] += binMag_[k];
    shiftFreq_[j] = binFreq_[k] * r;
  }

  // Synthesis with accumulated phases, the exact inverse of the analysis. Each sum is kept within ±π: a growing
  // float sum would round away more and more of its per-hop advance and so detune a long stream.
  for (int k = 0; k <= half; k++) {
    float d = (shiftFreq_[k] - static_cast<float>(k) * binHz) / binHz;
    d = kTwoPi * d / osamp;
    d += static_cast<float>(k) * expected;
    const float sum = phaseSum_[k] + d;
    // A frequency that overflowed would leave the sum NaN for good, silencing the bin; it restarts at 0.
    phaseSum_[k] = std::isfinite(sum) ? sum - kTwoPi * std::rint(sum / kTwoPi) : 0.0f;
    spectrum_[2 * k] = shiftMag_[k] * std::cos(phaseSum_[k]);
    spectrum_[2 * k + 1] = shiftMag_[k] * std::sin(phaseSum_[k]);
  }
  std::fill(spectrum_.begin() + fftSize_ + 2, spectrum_.end(), 0.0f);
  fft(spectrum_.data(), +1);

  const float scale = static_cast<float>(half) * osamp;
  for (int k = 0; k < fftSize_; k++) {
    overlapAcc_[k] += 2.0f * window_[k] * spectrum_[2 * k] / scale;
  }
  std::copy(overlapAcc_.begin(), overlapAcc_.begin() + hop, outQueue_.begin());
  std::copy(overlapAcc_.begin() + hop, overlapAcc_.begin() + hop + fftSize_, overlapAcc_.begin());
  std::copy(inQueue_.begin() + hop, inQueue_.end(), inQueue_.begin());
}
