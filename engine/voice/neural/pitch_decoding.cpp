#include "voice/neural/pitch_decoding.h"

#include <array>
#include <cmath>

namespace {
constexpr int kMeanReach = 4;  // bins either side of the peak in the weighted mean

// Cents of bin i at index i + 4, with four zeros either side, so the mean never leaves the table.
const std::array<float, kPitchBins + 2 * kMeanReach>& centsTable() {
  static const std::array<float, kPitchBins + 2 * kMeanReach> table = [] {
    std::array<float, kPitchBins + 2 * kMeanReach> t{};
    for (int i = 0; i < kPitchBins; i++) t[i + kMeanReach] = 20.0f * static_cast<float>(i) + 1997.3794f;
    return t;
  }();
  return table;
}
}  // namespace

float rmvpeDecodeFrame(const float* salience) {
  const auto& cm = centsTable();
  int peak = 0;
  for (int i = 1; i < kPitchBins; i++) {
    if (salience[i] > salience[peak]) peak = i;
  }
  if (salience[peak] <= 0.03f) return 0.0f;
  float w = 0.0f;
  float a = 0.0f;
  for (int j = peak - kMeanReach; j <= peak + kMeanReach; j++) {
    const float s = (j >= 0 && j < kPitchBins) ? salience[j] : 0.0f;
    w += s;
    a += s * cm[j + kMeanReach];
  }
  if (w <= 0.000000001f) return 0.0f;
  const float c = a / w;
  if (c == 0.0f) return 0.0f;
  return 10.0f * std::pow(2.0f, c / 1200.0f);
}

int64_t coarsePitch(float hz) {
  if (!(hz > 0.0f)) return 1;
  float m = 1127.0f * std::log(hz / 700.0f + 1.0f);
  if (m > 0.0f) m = (m - 77.75493f) * 254.0f / 986.65326f + 1.0f;
  if (m <= 1.0f) return 1;
  if (m > 255.0f) return 255;
  return static_cast<int64_t>(std::nearbyint(m));
}
