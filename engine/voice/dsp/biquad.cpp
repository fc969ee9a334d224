#include "voice/dsp/biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void Biquad::setChannels(int channels) {
  z1_.assign(static_cast<size_t>(std::max(channels, 0)), 0.0f);
  z2_.assign(static_cast<size_t>(std::max(channels, 0)), 0.0f);
}

namespace {
// Highest corner as a share of the sample rate: at half the rate or beyond, the design has poles on or outside the
// unit circle (a run-away or silent filter), so a corner there means "as high as the rate allows".
constexpr float kMaxCornerShare = 0.45f;
}  // namespace

void Biquad::set(Type type, float freq, float q, float gainDb, float sampleRate) {
  const float a = std::pow(10.0f, gainDb / 40.0f);
  const float corner = std::min(freq, kMaxCornerShare * sampleRate);
  const float w = 2.0f * std::numbers::pi_v<float> * corner / sampleRate;
  const float s = std::sin(w);
  const float c = std::cos(w);
  float b0, b1, b2, a0, a1, a2;
  if (type == HighPass) {
    const float alpha = s / (2.0f * q);
    b0 = (1.0f + c) / 2.0f;
    b1 = -(1.0f + c);
    b2 = (1.0f + c) / 2.0f;
    a0 = 1.0f + alpha;
    a1 = -2.0f * c;
    a2 = 1.0f - alpha;
  } else if (type == LowPass) {
    const float alpha = s / (2.0f * q);
    b0 = (1.0f - c) / 2.0f;
    b1 = 1.0f - c;
    b2 = (1.0f - c) / 2.0f;
    a0 = 1.0f + alpha;
    a1 = -2.0f * c;
    a2 = 1.0f - alpha;
  } else {
    // Shelf slope 0.9: (1/0.9 - 1) in single precision.
    const float alpha = (s / 2.0f) * std::sqrt((a + 1.0f / a) * 0.11111116f + 2.0f);
    const float k = 2.0f * std::sqrt(a) * alpha;
    b0 = a * ((a + 1.0f) + (a - 1.0f) * c + k);
    b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c);
    b2 = a * ((a + 1.0f) + (a - 1.0f) * c - k);
    a0 = (a + 1.0f) - (a - 1.0f) * c + k;
    a1 = 2.0f * ((a - 1.0f) - (a + 1.0f) * c);
    a2 = (a + 1.0f) - (a - 1.0f) * c - k;
  }
  b0_ = b0 / a0;
  b1_ = b1 / a0;
  b2_ = b2 / a0;
  a1_ = a1 / a0;
  a2_ = a2 / a0;
  on_ = true;
  reset();
}

float Biquad::tick(float x, int ch) {
  const float y = b0_ * x + z1_[ch];
  z1_[ch] = b1_ * x - a1_ * y + z2_[ch];
  z2_[ch] = b2_ * x - a2_ * y;
  return y;
}

void Biquad::reset() {
  std::fill(z1_.begin(), z1_.end(), 0.0f);
  std::fill(z2_.begin(), z2_.end(), 0.0f);
}
