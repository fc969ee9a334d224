#pragma once

#include <vector>

#include "voice/core/fft_plan.h"

// Transforms of n real samples through one complex transform of n/2 points. Built once (allocates); forward and
// inverse allocate nothing and may run on any thread on their own data.
class RealFft {
 public:
  // n: a power of two of at least 2.
  explicit RealFft(int n);

  // data: n real samples in, bins 0..n/2 out as interleaved complex X[k] = sum of x[j]·e^(-2πi·jk/n) (n + 2 floats).
  void forward(float* data) const;

  // data: bins 0..n/2 interleaved in (n + 2 floats), n real samples out: the real part of
  // sum over k = 0..n/2 of Y[k]·e^(+2πi·jk/n), without 1/n. The imaginary parts of bins 0 and n/2 add nothing.
  void inverseRealPart(float* data) const;

 private:
  int n_;
  const FftPlan* half_;
  std::vector<float> twiddles_;  // e^(-2πi·k/n) for k = 0..n/4, interleaved, from double precision
};
