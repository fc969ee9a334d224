#include "voice/dsp/pitch_shifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/core/fast_math.h"
#include "voice/core/fft.h"
#include "voice/core/simd4.h"

using namespace simd4;

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;

int roundUpToLanes(int n) {
  return (n + 3) & ~3;
}
}  // namespace

PitchShifter::PitchShifter(int fftSize, int osamp, float sampleRate)
    : fftSize_(fftSize),
      osamp_(osamp),
      sampleRate_(sampleRate),
      inQueue_(fftSize),
      outQueue_(fftSize),
      spectrum_(2 * std::max(fftSize, roundUpToLanes(fftSize / 2 + 1))),
      prevPhase_(roundUpToLanes(fftSize / 2 + 1)),
      phaseSum_(roundUpToLanes(fftSize / 2 + 1)),
      overlapAcc_(2 * fftSize),
      binFreq_(std::max(fftSize, roundUpToLanes(fftSize / 2 + 1))),
      binMag_(binFreq_.size()),
      shiftFreq_(binFreq_.size()),
      shiftMag_(binFreq_.size()),
      window_(fftSize),
      synthesisWindow_(fftSize),
      realFft_(fftSize),
      bins_(roundUpToLanes(fftSize / 2 + 1)) {
  const float scale = static_cast<float>(fftSize / 2) * static_cast<float>(osamp);
  for (int k = 0; k < fftSize; k++) {
    window_[k] = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(k) / static_cast<float>(fftSize));
    synthesisWindow_[k] = 2.0f * window_[k] / scale;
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
  const int lat = queueOffset();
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

// The frame is real, so one half-size complex transform gives its bins 0..half, and the inverse gives back only
// the real part that the overlap-add uses; the negative frequencies are never formed.
void PitchShifter::processFrame(float r) {
  const int hop = fftSize_ / osamp_;
  float* spectrum = spectrum_.data();
  for (int k = 0; k < fftSize_; k += 4) store(spectrum + k, load(&inQueue_[k]) * load(&window_[k]));
  realFft_.forward(spectrum);
  analyse();
  shiftBins(r);
  synthesise();
  realFft_.inverseRealPart(spectrum);
  for (int k = 0; k < fftSize_; k += 4) {
    store(&overlapAcc_[k], load(&overlapAcc_[k]) + load(spectrum + k) * load(&synthesisWindow_[k]));
  }
  std::copy(overlapAcc_.begin(), overlapAcc_.begin() + hop, outQueue_.begin());
  std::copy(overlapAcc_.begin() + hop, overlapAcc_.begin() + hop + fftSize_, overlapAcc_.begin());
  std::copy(inQueue_.begin() + hop, inQueue_.end(), inQueue_.begin());
}

// True frequency of every bin from its phase advance since the previous frame, four bins at a time. The advance
// expected of bin k, k·2π/osamp, enters only modulo 2π, as (k mod osamp)·2π/osamp: the wrap into -π..π removes
// whole turns anyway, and small numbers keep the float rounding of the deviation small. A bin k > 0 whose advance
// is whole turns keeps one turn (osamp in place of 0): the real Nyquist bin's phase steps by exactly π, a tie of
// the wrap, which the full advance (far below zero) sends to +π; without the turn it would go to -π, four bins off.
void PitchShifter::analyse() {
  const float binHz = sampleRate_ / static_cast<float>(fftSize_);
  const float osamp = static_cast<float>(osamp_);
  const F4 expected = set1(kTwoPi / osamp);
  const F4 osampOverTwoPi = set1(osamp / kTwoPi);
  const F4 invPi = set1(1.0f / kPi);
  F4 k = set(0.0f, 1.0f, 2.0f, 3.0f);
  for (int b = 0; b < bins_; b += 4, k = k + set1(4.0f)) {
    F4 re, im;
    deinterleave(load(&spectrum_[2 * b]), load(&spectrum_[2 * b + 4]), re, im);
    const F4 phase = fastmath::atan2(im, re);
    // A sample that is not finite makes its frame's phases NaN: the bin starts afresh instead of keeping it.
    const M4 finite = simd4::abs(phase) < set1(4.0f);
    const F4 turns = turnsModOsamp(k);
    const F4 kept = select((turns == set1(0.0f)) & (set1(0.0f) < k), set1(osamp), turns);
    F4 d = select(finite, phase - load(&prevPhase_[b]), set1(0.0f)) - kept * expected;
    store(&prevPhase_[b], select(finite, phase, set1(0.0f)));
    // Wrap into -π..π: the quotient by π truncated, moved one step away from zero when odd.
    const F4 q = toFloat(truncToInt(d * invPi));
    const F4 odd = q - set1(2.0f) * toFloat(truncToInt(q * set1(0.5f)));
    d = d - set1(kPi) * (q + odd);
    store(&binFreq_[b], (k + d * osampOverTwoPi) * set1(binHz));
    store(&binMag_[b], set1(2.0f) * simd4::sqrt(re * re + im * im));
  }
}

// Moves magnitudes and frequencies to the bins of the shifted pitch. k·r is tested in float before the conversion:
// a huge ratio would overflow the int target index. k·r only grows, so the first bin past half ends the loop.
void PitchShifter::shiftBins(float r) {
  const int half = fftSize_ / 2;
  std::fill(shiftMag_.begin(), shiftMag_.begin() + bins_, 0.0f);
  std::fill(shiftFreq_.begin(), shiftFreq_.begin() + bins_, 0.0f);
  const float limit = static_cast<float>(half + 1);
  for (int k = 0; k <= half; k++) {
    const float target = static_cast<float>(k) * r;
    if (!(target < limit)) break;
    const int j = static_cast<int>(target);
    shiftMag_[j] += binMag_[k];
    shiftFreq_[j] = binFreq_[k] * r;
  }
}

// Synthesis with accumulated phases, the exact inverse of the analysis: bin k advances per hop by its deviation
// (shiftFreq - k·binHz) / binHz times 2π/osamp plus k·2π/osamp, the latter again taken modulo 2π. Each sum is kept
// within ±π: a growing float sum would round away more and more of its per-hop advance and so detune a long stream.
// A sum that overflowed, or grew too large to keep its fraction, would leave the bin NaN or noise for good; it
// restarts at 0.
void PitchShifter::synthesise() {
  const float binHz = sampleRate_ / static_cast<float>(fftSize_);
  const F4 binWidth = set1(binHz);
  const F4 invBinHz = set1(1.0f / binHz);
  const F4 expected = set1(kTwoPi / static_cast<float>(osamp_));
  const F4 twoPi = set1(kTwoPi);
  const F4 invTwoPi = set1(1.0f / kTwoPi);
  F4 k = set(0.0f, 1.0f, 2.0f, 3.0f);
  for (int b = 0; b < bins_; b += 4, k = k + set1(4.0f)) {
    const F4 deviation = (load(&shiftFreq_[b]) - k * binWidth) * invBinHz;
    F4 sum = load(&phaseSum_[b]) + (deviation + turnsModOsamp(k)) * expected;
    sum = sum - twoPi * toFloat(roundToInt(sum * invTwoPi));
    sum = select(simd4::abs(sum) < set1(4.0f), sum, set1(0.0f));
    store(&phaseSum_[b], sum);
    F4 s, c;
    fastmath::sinCos(sum, s, c);
    const F4 mag = load(&shiftMag_[b]);
    F4 lo, hi;
    interleave(mag * c, mag * s, lo, hi);
    store(&spectrum_[2 * b], lo);
    store(&spectrum_[2 * b + 4], hi);
  }
}

// k mod osamp for whole numbers k, as floats; a quotient rounded down by one gives osamp instead of 0, the same angle.
F4 PitchShifter::turnsModOsamp(F4 k) const {
  const F4 osamp = set1(static_cast<float>(osamp_));
  return k - osamp * toFloat(truncToInt(k * set1(1.0f / static_cast<float>(osamp_))));
}
