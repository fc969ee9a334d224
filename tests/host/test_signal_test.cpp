#include <gtest/gtest.h>

#include <cmath>

#include "host/pitch_track.h"
#include "host/test_signal.h"

namespace {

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
