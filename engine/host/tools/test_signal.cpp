#include "host/tools/test_signal.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr float kRate = 16000.0f;
constexpr float kTwoPi = 6.28318f;
// Whole turns taken off the running phase: a growing single-precision phase rounds its step ever more coarsely (to
// nothing after about 20 minutes), so long signals would drift off pitch and then freeze. Signals up to about 6.4 s
// never reach it and keep the plain running phase bit for bit.
constexpr float kPhaseWrap = static_cast<float>(2048.0 * 3.14159265358979323846);

float fundamental(float t) {
  if (t < 1.5f) return 100.0f + 130.0f * t / 1.5f;
  if (t < 3.0f) return 230.0f - 90.0f * (t - 1.5f) / 1.5f;
  return 140.0f;
}

// One Gaussian formant peak over frequency at `centre` with variance `variance`.
float peak(float hz, float centre, float variance) {
  const float d = hz - centre;
  return std::exp(-0.5f * d * d / variance);
}

}  // namespace

std::vector<float> generateTestSignal(float seconds) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> out(n);
  std::uint32_t x = 0xC0FFEE;
  float phase = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / kRate;
    const float f = fundamental(t) * (1.0f + 0.02f * std::sin(34.557491f * t));
    const float swing = 0.5f + 0.5f * std::sin(20.734495f * t);
    const float env = swing * swing;
    phase += kTwoPi * f / kRate;
    if (phase >= kPhaseWrap) phase -= kPhaseWrap;
    float harmonics = 0.0f;
    for (int k = 1; k <= 10; ++k) {
      const float kf = static_cast<float>(k);
      const float hz = kf * f;
      if (hz > 7500.0f) break;
      const float amplitude = (0.25f + peak(hz, 700.0f, 62500.0f) + 0.7f * peak(hz, 1200.0f, 122500.0f) +
                               0.5f * peak(hz, 2600.0f, 250000.0f)) /
                              kf;
      harmonics += amplitude * std::sin(phase * kf);
    }
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const float u = static_cast<float>((x >> 8) & 0xFFFF) / 32768.0f - 1.0f;
    out[i] = (u * 0.06f * env + env * harmonics) * 0.35f;
  }
  return out;
}
