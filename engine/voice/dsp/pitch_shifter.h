#pragma once

#include <cmath>
#include <vector>

#include "voice/core/real_fft.h"
#include "voice/core/simd4.h"

// Streaming phase-vocoder pitch shifter for one channel. Output lines up with the input fftSize samples earlier.
// Owned and called by one thread; process allocates nothing.
class PitchShifter {
 public:
  // fftSize: frame size, a power of two of at least 4; osamp: overlap factor; sampleRate in Hz. Allocates every buffer.
  PitchShifter(int fftSize, int osamp, float sampleRate);

  // Consumes n samples of `in` and writes n samples to `out`, shifted by ratio (at least 0.02).
  // A ratio within 0.0001 of 1 copies the input without delay; only then may in and out be the same buffer.
  void process(float ratio, const float* in, float* out, int n);

  // True when ratio · sampleRate is finite: every bin frequency lies below the sample rate, so its shifted value is
  // finite too.
  static bool ratioFits(float ratio, float sampleRate) { return std::isfinite(ratio * sampleRate); }

  // Empties the queues and phases, as after construction.
  void reset();

  // In-place complex transform of fftSize interleaved points; sign -1 forward, +1 inverse without 1/n.
  void fft(float* data, int sign);

  // How far the output lags the input while shifting, in samples: a sample enters a frame's newest hop and leaves
  // from its oldest, one whole frame later.
  static constexpr int delaySamples(int fftSize) { return fftSize; }
  int delaySamples() const { return delaySamples(fftSize_); }

 private:
  // Where a new sample enters the input queue and the output queue is read: frame size minus hop.
  int queueOffset() const { return fftSize_ - fftSize_ / osamp_; }
  void processFrame(float ratio);
  void analyse();
  void shiftBins(float ratio);
  void synthesise();
  simd4::F4 turnsModOsamp(simd4::F4 k) const;

  int fftSize_;
  int osamp_;
  float sampleRate_;
  int fillPos_ = 0;  // 0 marks a shifter that has not started
  std::vector<float> inQueue_;
  std::vector<float> outQueue_;
  std::vector<float> spectrum_;
  std::vector<float> prevPhase_;
  std::vector<float> phaseSum_;
  std::vector<float> overlapAcc_;
  std::vector<float> binFreq_;
  std::vector<float> binMag_;
  std::vector<float> shiftFreq_;
  std::vector<float> shiftMag_;
  std::vector<float> window_;           // periodic Hann window, shared by analysis and synthesis
  std::vector<float> synthesisWindow_;  // the window times the overlap-add scale 2 / (half·osamp)
  RealFft realFft_;
  int bins_;  // bins 0..half rounded up to whole four-lane groups; the lanes past half are never read
};
