#pragma once

#include <memory>
#include <vector>

#include "voice/core/fft_plan.h"

// Transforms of n real samples through one complex transform of n/2 points. Built once (allocates); forward and
// inverse allocate nothing and may run on any thread on their own data.
class RealFft {
 public:
  // n: a power of two of at least 2. wideLanes as for FftPlan.
  explicit RealFft(int n, bool wideLanes = true);

  // data: n real samples in, bins 0..n/2 out as interleaved complex X[k] = sum of x[j]·e^(-2πi·jk/n) (n + 2 floats).
  void forward(float* data) const;

  // data: bins 0..n/2 interleaved in (n + 2 floats), n real samples out: the real part of
  // sum over k = 0..n/2 of Y[k]·e^(+2πi·jk/n), without 1/n. The imaginary parts of bins 0 and n/2 add nothing.
  void inverseRealPart(float* data) const;

 private:
  int n_;
  const FftPlan* half_;
  std::shared_ptr<const FftPlan> ownHalf_;  // only when narrow lanes are asked for: the shared plans use the best
  // W^k = e^(-2πi·k/n) for k = 0..n/4 + 1 from double precision: real parts twice (wr, wr) and imaginary parts
  // signed (-wi, wi), the layout of the four-lane complex product.
  std::vector<float> twiddleRe_;
  std::vector<float> twiddleIm_;
};
