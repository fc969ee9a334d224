#include "voice/dsp/ring_mod.h"

#include <cmath>
#include <numbers>

void RingMod::set(float freq, float mix, float sampleRate) {
  mix_ = mix;
  inc_ = freq / sampleRate;
  // An infinite step would make the phase, and so every sample, NaN.
  on_ = freq > 0.01f && mix > 0.001f && std::isfinite(inc_);
  phase_ = 0.0f;
}

float RingMod::nextFrame() {
  const float s = std::sin(2.0f * std::numbers::pi_v<float> * phase_);
  phase_ += inc_;
  if (phase_ >= 1.0f) phase_ -= 1.0f;
  return s;
}

void RingMod::clear() {
  on_ = false;
  phase_ = 0.0f;
  inc_ = 0.0f;
  mix_ = 0.0f;
}
