#include "voice/neural/gaussian_noise.h"

#include <cmath>

uint32_t xorshift32(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

void fillGaussianNoise(uint32_t& state, float* out, size_t n) {
  constexpr float kTwoPi = 6.2831855f;
  constexpr float kUnit = 1.0f / 16777216.0f;  // 2^-24: the top 24 bits as a fraction in [0, 1)
  for (size_t i = 0; i + 1 < n; i += 2) {
    const uint32_t s1 = xorshift32(state);
    const uint32_t s2 = xorshift32(s1);
    state = s2;
    const float u1 = static_cast<float>(s1 >> 8) * kUnit;
    const float u2 = static_cast<float>(s2 >> 8) * kUnit;
    // The small offset keeps the logarithm finite when u1 is 0.
    const float r = std::sqrt(-2.0f * std::log(u1 + 0.0000001f));
    const float theta = kTwoPi * u2;
    out[i] = r * std::cos(theta);
    out[i + 1] = r * std::sin(theta);
  }
}
