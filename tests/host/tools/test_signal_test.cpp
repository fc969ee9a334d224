#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/tools/test_signal.h"
#include "support/pitch_track.h"

namespace {

// The signal exactly as its formula reads, in single precision with a plain running phase that is never wrapped.
std::vector<float> formulaAsWritten(float seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * 16000.0f));
  auto square = [](float v) { return v * v; };
  std::uint32_t x = 12648430;
  float phase = 0.0f;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / 16000.0f;
    const float f0 = t < 1.5f ? 100.0f + 130.0f * t / 1.5f : t < 3.0f ? 230.0f - 90.0f * (t - 1.5f) / 1.5f : 140.0f;
    const float f = f0 * (1.0f + 0.02f * std::sin(34.557491f * t));
    const float env = square(0.5f + 0.5f * std::sin(20.734495f * t));
    phase += 6.28318f * f / 16000.0f;
    float sum = 0.0f;
    for (int k = 1; k <= 10 && k * f <= 7500.0f; ++k) {
      auto e = [&](float centre, float variance) { return std::exp(-0.5f * square(k * f - centre) / variance); };
      sum += (0.25f + e(700.0f, 62500.0f) + 0.7f * e(1200.0f, 122500.0f) + 0.5f * e(2600.0f, 250000.0f)) / k *
             std::sin(phase * k);
    }
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const float u = static_cast<float>((x >> 8) & 0xFFFF) / 32768.0f - 1.0f;
    out[i] = (u * 0.06f * env + env * sum) * 0.35f;
  }
  return out;
}

// Signals of a few seconds, the default 4 s among them, are the formula's samples bit for bit.
TEST(TestSignal, ShortSignalsAreTheFormulaBitForBit) {
  for (float seconds : {0.0001f, 1.0f, 2.5f, 4.0f, 6.0f}) {
    SCOPED_TRACE(seconds);
    const std::vector<float> signal = generateTestSignal(seconds);
    const std::vector<float> reference = formulaAsWritten(seconds);
    ASSERT_EQ(signal.size(), reference.size());
    EXPECT_EQ(std::memcmp(signal.data(), reference.data(), signal.size() * sizeof(float)), 0);
  }
}

// Long signals keep their pitch: single precision must not freeze or coarsen the phase step late in the signal.
TEST(TestSignal, LongSignalKeepsItsPitchToTheEnd) {
  const std::vector<float> signal = generateTestSignal(600.0f);
  ASSERT_EQ(signal.size(), 9'600'000u);
  // Instants where the 3.3 Hz envelope peaks, early, midway and late.
  for (int k : {30, 987, 1978}) {
    const double t = (0.25 + k) / 3.3;
    SCOPED_TRACE(t);
    const double vibrato = 1.0 + 0.02 * std::sin(2.0 * 3.141592653589793 * 5.5 * t);
    EXPECT_NEAR(pitch::yin(signal, static_cast<std::size_t>(t * 16000), 16000, 70, 400), 140.0 * vibrato, 2.0);
  }
}

}  // namespace
