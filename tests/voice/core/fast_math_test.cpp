#include "voice/core/fast_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/signals.h"

namespace {

using simd4::F4;

float lane0(F4 v) {
  float out[4];
  simd4::store(out, v);
  return out[0];
}

float fastAtan2(float y, float x) {
  return lane0(fastmath::atan2(simd4::set1(y), simd4::set1(x)));
}

// The stated bound over the whole circle at magnitudes from denormal-near to huge, and the axes and signed zeros
// exactly where std::atan2 defines them.
TEST(FastMath, Atan2StaysWithinItsBoundEverywhere) {
  double worst = 0.0;
  for (int i = 0; i <= 200000; i++) {
    const double angle = -testsig::kPi + 2.0 * testsig::kPi * i / 200000.0;
    for (double magnitude : {1e-30, 1e-3, 1.0, 3e5, 1e30}) {
      const float y = static_cast<float>(magnitude * std::sin(angle));
      const float x = static_cast<float>(magnitude * std::cos(angle));
      worst = std::max(worst, std::fabs(fastAtan2(y, x) - std::atan2(static_cast<double>(y), x)));
    }
  }
  EXPECT_LT(worst, 4e-7);
  const float pi = std::numbers::pi_v<float>;
  const struct {
    float y, x, expected;
  } exact[] = {{0.0f, 0.0f, 0.0f}, {-0.0f, 0.0f, -0.0f},   {0.0f, -0.0f, pi},       {-0.0f, -0.0f, -pi},
               {0.0f, -1.0f, pi},  {-0.0f, -1.0f, -pi},    {1.0f, 0.0f, pi / 2.0f}, {-1.0f, 0.0f, -pi / 2.0f},
               {0.0f, 1.0f, 0.0f}, {2.0f, 2.0f, pi / 4.0f}};
  for (const auto& c : exact) {
    const float got = fastAtan2(c.y, c.x);
    EXPECT_NEAR(got, c.expected, 3e-7) << c.y << ", " << c.x;
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.y << ", " << c.x;
  }
}

// Over the shifter's range -π..π, finely, and over ±1000, where the two-part reduction by π/2 must still hold.
TEST(FastMath, SinCosStayWithinTheirBound) {
  double worst = 0.0;
  for (double range : {4.0, 1000.0}) {
    for (int i = 0; i <= 400000; i++) {
      const float x = static_cast<float>(-range + 2.0 * range * i / 400000.0);
      F4 s, c;
      fastmath::sinCos(simd4::set1(x), s, c);
      worst = std::max(worst, std::fabs(lane0(s) - std::sin(static_cast<double>(x))));
      worst = std::max(worst, std::fabs(lane0(c) - std::cos(static_cast<double>(x))));
    }
  }
  EXPECT_LT(worst, 3e-7);
}

}  // namespace
