#include "voice/dsp/biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "voice/signals.h"

namespace {

// Steady-state gain in dB of the filter for a sine of hz, after the filter has settled.
double gainDb(Biquad& filter, double hz, double sr) {
  const int n = static_cast<int>(sr);
  const std::vector<float> in = testsig::sine(hz, 0.5, n, sr);
  std::vector<float> out(in.size());
  filter.reset();
  for (int i = 0; i < n; i++) out[i] = filter.tick(in[i], 0);
  return 20.0 * std::log10(testsig::rms(out, n / 2, n) / testsig::rms(in, n / 2, n));
}

// Gain in dB of the analogue second-order pass filter with quality q, seen through the bilinear transform with
// the corner pre-warped: the design the digital filter must reproduce.
double passDb(bool highPass, double corner, double q, double hz, double sr) {
  const double x = std::tan(testsig::kPi * hz / sr) / std::tan(testsig::kPi * corner / sr);
  const double magnitude = (highPass ? x * x : 1.0) / std::sqrt((1.0 - x * x) * (1.0 - x * x) + (x / q) * (x / q));
  return 20.0 * std::log10(magnitude);
}

struct ResponseCase {
  Biquad::Type type;
  float freq;
  float gain;
  double probeHz;
  double expectedDb;
};

// The shelf has half its gain at its corner, none at low frequencies and its full gain towards half the sample rate.
TEST(Biquad, ResponsesMatchTheCookbookDesigns) {
  const double q = 0.707;
  const ResponseCase cases[] = {
      {Biquad::LowPass, 1000.0f, 0.0f, 1000.0, passDb(false, 1000.0, q, 1000.0, 48000.0)},
      {Biquad::LowPass, 1000.0f, 0.0f, 50.0, passDb(false, 1000.0, q, 50.0, 48000.0)},
      {Biquad::LowPass, 1000.0f, 0.0f, 10000.0, passDb(false, 1000.0, q, 10000.0, 48000.0)},
      {Biquad::LowPass, 2500.0f, 0.0f, 5000.0, passDb(false, 2500.0, q, 5000.0, 48000.0)},
      {Biquad::HighPass, 500.0f, 0.0f, 500.0, passDb(true, 500.0, q, 500.0, 48000.0)},
      {Biquad::HighPass, 500.0f, 0.0f, 10000.0, passDb(true, 500.0, q, 10000.0, 48000.0)},
      {Biquad::HighPass, 500.0f, 0.0f, 100.0, passDb(true, 500.0, q, 100.0, 48000.0)},
      {Biquad::HighShelf, 3000.0f, 6.0f, 3000.0, 3.0},
      {Biquad::HighShelf, 3000.0f, 6.0f, 20.0, 0.0},
      {Biquad::HighShelf, 3000.0f, 6.0f, 23900.0, 6.0},
      {Biquad::HighShelf, 3000.0f, -3.0f, 3000.0, -1.5},
      // Any other type is the shelf; 3 is the one unnamed value the enumeration can hold.
      {static_cast<Biquad::Type>(3), 3000.0f, -3.0f, 23900.0, -3.0},
  };
  for (const ResponseCase& c : cases) {
    Biquad filter;
    filter.setChannels(1);
    filter.set(c.type, c.freq, static_cast<float>(q), c.gain, 48000.0f);
    EXPECT_TRUE(filter.on());
    EXPECT_NEAR(gainDb(filter, c.probeHz, 48000.0), c.expectedDb, 0.05)
        << "type " << c.type << " at " << c.freq << " Hz, probe " << c.probeHz << " Hz";
  }
}

TEST(Biquad, ChannelsKeepSeparateState) {
  Biquad filter;
  filter.setChannels(3);
  filter.set(Biquad::LowPass, 800.0f, 0.707f, 0.0f, 48000.0f);
  const std::vector<float> a = testsig::noise(2000, 0.5, 1);
  const std::vector<float> b = testsig::noise(2000, 0.5, 2);
  std::vector<float> interleavedA;
  std::vector<float> interleavedB;
  for (size_t i = 0; i < a.size(); i++) {
    interleavedA.push_back(filter.tick(a[i], 0));
    filter.tick(0.0f, 1);
    interleavedB.push_back(filter.tick(b[i], 2));
  }
  Biquad alone;
  alone.setChannels(1);
  alone.set(Biquad::LowPass, 800.0f, 0.707f, 0.0f, 48000.0f);
  for (size_t i = 0; i < a.size(); i++) ASSERT_EQ(alone.tick(a[i], 0), interleavedA[i]) << "sample " << i;
  alone.reset();
  for (size_t i = 0; i < b.size(); i++) ASSERT_EQ(alone.tick(b[i], 0), interleavedB[i]) << "sample " << i;
}

// A corner at or beyond half the sample rate (the post chain's "bandpass" reaches 16000 Hz, any rate of a device may
// meet it) still designs a stable filter: the pass filters act as with a corner just below half the rate.
TEST(Biquad, CornersAtOrBeyondHalfTheRateStayStable) {
  struct Case {
    Biquad::Type type;
    double probeHz;     // a frequency well inside the pass band
    double expectedDb;  // its gain there
  };
  const Case cases[] = {
      {Biquad::LowPass, 100.0, 0.0}, {Biquad::HighPass, 100.0, -60.0}, {Biquad::HighShelf, 100.0, 0.0}};
  for (const float sr : {8000.0f, 11025.0f, 16000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
    for (const float corner : {sr / 2.0f, 16000.0f, 0.7f * sr, 1e6f}) {
      if (corner < sr / 2.0f) continue;
      for (const Case& c : cases) {
        Biquad filter;
        filter.setChannels(1);
        filter.set(c.type, corner, 0.707f, 6.0f, sr);
        const std::vector<float> noise = testsig::noise(static_cast<int>(sr), 0.5);
        float peak = 0.0f;
        for (float x : noise) peak = std::max(peak, std::fabs(filter.tick(x, 0)));
        EXPECT_TRUE(std::isfinite(peak) && peak < 2.0f)
            << "type " << c.type << ", corner " << corner << " Hz at " << sr << " Hz: peak " << peak;
        if (c.type == Biquad::HighPass) {
          EXPECT_LT(gainDb(filter, c.probeHz, sr), c.expectedDb) << "corner " << corner << " Hz at " << sr << " Hz";
        } else {
          EXPECT_NEAR(gainDb(filter, c.probeHz, sr), c.expectedDb, 0.1)
              << "type " << c.type << ", corner " << corner << " Hz at " << sr << " Hz";
        }
      }
    }
  }
}

}  // namespace
