#include "voice/core/fft.h"

#include "voice/core/fft_plan.h"

void zpFft(float* data, int n, int sign) {
  // Sizes other than powers of two have no transform of this kind; the data stay as they are.
  if (n < 2 || (n & (n - 1)) != 0) return;
  fftPlanFor(n).transform(data, sign);
}
