#include "voice/dsp/pitch_shifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "reference_shifter.h"
#include "voice/dsp/presets.h"
#include "voice/signals.h"

namespace {

constexpr float kSr = 48000.0f;
constexpr int kFrame = 1024;

std::vector<float> shift(float ratio, const std::vector<float>& in, int block = 0) {
  PitchShifter shifter(kFrame, 8, kSr);
  std::vector<float> out(in.size());
  const int n = static_cast<int>(in.size());
  if (block <= 0) block = n;
  for (int pos = 0; pos < n; pos += block) {
    const int len = std::min(block, n - pos);
    shifter.process(ratio, in.data() + pos, out.data() + pos, len);
  }
  return out;
}

std::vector<float> twoSines(double f1, double f2, int n) {
  std::vector<float> a = testsig::sine(f1, 0.3, n);
  const std::vector<float> b = testsig::sine(f2, 0.2, n);
  for (size_t i = 0; i < a.size(); i++) a[i] += b[i];
  return a;
}

TEST(PitchShifter, RatiosWithinATenThousandthOfOneCopyWithoutDelay) {
  const std::vector<float> in = testsig::noise(3000, 0.8);
  for (float ratio : {1.00005f, 0.99995f, 1.0f}) {
    EXPECT_EQ(shift(ratio, in), in) << "ratio " << ratio;
    PitchShifter shifter(kFrame, 8, kSr);
    std::vector<float> inPlace = in;
    shifter.process(ratio, inPlace.data(), inPlace.data(), static_cast<int>(inPlace.size()));
    EXPECT_EQ(inPlace, in) << "in place, ratio " << ratio;
  }
}

TEST(PitchShifter, NearUnityRatioDelaysByItsDelayAtOneAndAHalfTimesTheLevel) {
  const int n = 6144;
  const std::vector<float> in = twoSines(300.0, 700.0, n);
  const std::vector<float> out = shift(1.0001f, in);

  for (int i = 0; i < 129; i++) ASSERT_EQ(out[i], 0.0f) << "sample " << i;
  EXPECT_NE(out[129], 0.0f);

  // Once the queues are full, the output follows the input one frame earlier.
  const int begin = 2048;
  const int end = 4096;
  const int delay = PitchShifter::delaySamples(kFrame);
  int bestLag = 0;
  double bestCorr = -1.0;
  for (int lag = delay - 124; lag <= delay + 126; lag++) {
    double xy = 0, xx = 0, yy = 0;
    for (int i = begin; i < end; i++) {
      xy += static_cast<double>(out[i]) * in[i - lag];
      xx += static_cast<double>(in[i - lag]) * in[i - lag];
      yy += static_cast<double>(out[i]) * out[i];
    }
    const double corr = xy / std::sqrt(xx * yy);
    if (corr > bestCorr) {
      bestCorr = corr;
      bestLag = lag;
    }
  }
  EXPECT_EQ(bestLag, delay);
  EXPECT_GT(bestCorr, 0.999);
  const double gain = testsig::rms(out, begin, end) / testsig::rms(in, begin - delay, end - delay);
  EXPECT_NEAR(gain, 1.5, 0.015);
}

TEST(PitchShifter, RatiosAtOrBelowTheFloorActAsTheFloor) {
  const std::vector<float> in = twoSines(220.0, 330.0, 5000);
  const std::vector<float> floor = shift(0.02f, in);
  for (float ratio :
       {0.0f, -3.0f, 0.01f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(shift(ratio, in), floor) << "ratio " << ratio;
  }
}

TEST(PitchShifter, BinCentredSineMovesToTheShiftedFrequency) {
  const int n = 16384;
  const std::vector<float> out = shift(1.25f, testsig::sine(375.0, 0.5, n));
  const size_t begin = 4096;
  EXPECT_NEAR(testsig::peakFrequency(out, begin, n, kSr, 300.0, 700.0), 468.75, 0.1);
  // Steady: nearly all energy is one sine of that frequency.
  EXPECT_LT(testsig::residualShare(out, begin, n, 468.75, kSr), 0.01);
}

struct LongRunCase {
  double hz;
  float ratio;
};

// Twenty seconds of one tone: the synthesis phases of high bins advance by some hundred radians per hop, so any
// precision lost as they accumulate shows as a wrong output frequency by the end.
TEST(PitchShifter, LongStreamsKeepTheShiftedFrequency) {
  const int n = 20 * 48000;
  for (const LongRunCase& c : {LongRunCase{15000.0, 1.25f}, LongRunCase{20000.0, 0.8f}, LongRunCase{3000.0, 1.25f},
                               LongRunCase{440.0, 1.25f}}) {
    const std::vector<float> out = shift(c.ratio, testsig::sine(c.hz, 0.5, n));
    const double expected = c.hz * c.ratio;
    const size_t begin = n - 8192;
    EXPECT_NEAR(testsig::peakFrequency(out, begin, n, kSr, expected - 300.0, expected + 300.0), expected, 0.05)
        << c.hz << " Hz by " << c.ratio;
    EXPECT_LT(testsig::residualShare(out, begin, n, expected, kSr), 1e-3) << c.hz << " Hz by " << c.ratio;
  }
}

TEST(PitchShifter, TwoSinesKeepTheirLevelWithinAFifth) {
  const int n = 16384;
  const std::vector<float> in = twoSines(220.0, 330.0, n);
  for (float ratio : {1.25f, 0.8f}) {
    const std::vector<float> out = shift(ratio, in);
    const double level = testsig::rms(out, 4096, n) / testsig::rms(in, 4096, n);
    EXPECT_GT(level, 0.8) << "ratio " << ratio;
    EXPECT_LT(level, 1.2) << "ratio " << ratio;
  }
}

TEST(PitchShifter, OutputDoesNotDependOnTheBlockSize) {
  const std::vector<float> in = testsig::noise(9000, 0.5);
  const std::vector<float> whole = shift(0.72f, in);
  for (int block : {1, 21, 128, 480, 1000}) EXPECT_EQ(shift(0.72f, in, block), whole) << "block " << block;
}

TEST(PitchShifter, ResetBehavesLikeANewShifter) {
  const std::vector<float> first = testsig::noise(5000, 0.5, 1);
  const std::vector<float> second = testsig::noise(5000, 0.5, 2);
  PitchShifter used(kFrame, 8, kSr);
  std::vector<float> out(first.size());
  used.process(1.3f, first.data(), out.data(), static_cast<int>(first.size()));
  used.reset();
  used.process(1.3f, second.data(), out.data(), static_cast<int>(second.size()));
  EXPECT_EQ(out, shift(1.3f, second));
}

TEST(PitchShifter, HugeRatiosSkipTheirTargetBinsInsteadOfWritingOutOfBounds) {
  // 2^22 is what a shift of 264 semitones asks for; k·r then no longer fits an int.
  const std::vector<float> in = twoSines(220.0, 3000.0, 4096);
  for (float ratio :
       {4194304.0f, 5e6f, 1e30f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity()}) {
    const std::vector<float> out = shift(ratio, in);
    ASSERT_EQ(out.size(), in.size()) << "ratio " << ratio;
    for (size_t i = 0; i < out.size(); i++) ASSERT_TRUE(std::isfinite(out[i])) << "ratio " << ratio << " at " << i;
  }
}

struct PoisonCase {
  const char* what;
  float ratio;   // ratio of the first part
  float sample;  // value of every 100th input sample of the first part
};

// Whatever made the phases non-finite (an overflowing ratio, a NaN or an infinite input sample), the shifter plays
// the next finite input at the next ratio as usual once its frame has passed.
TEST(PitchShifter, RecoversFromPhasesThatAreNotFinite) {
  const PoisonCase cases[] = {
      {"overflowing ratio", std::numeric_limits<float>::max(), 0.1f},
      {"infinite ratio", std::numeric_limits<float>::infinity(), 0.1f},
      {"NaN input", 1.25f, std::numeric_limits<float>::quiet_NaN()},
      {"infinite input", 1.25f, std::numeric_limits<float>::infinity()},
  };
  const int n = 16384;
  const std::vector<float> tone = testsig::sine(375.0, 0.5, n);
  for (const PoisonCase& c : cases) {
    PitchShifter shifter(kFrame, 8, kSr);
    std::vector<float> poison = testsig::sine(3000.0, 0.5, 4096);
    for (size_t i = 0; i < poison.size(); i += 100) poison[i] = c.sample;
    std::vector<float> out(n);
    shifter.process(c.ratio, poison.data(), out.data(), static_cast<int>(poison.size()));
    shifter.process(1.25f, tone.data(), out.data(), n);
    const size_t begin = 4096;
    for (size_t i = begin; i < out.size(); i++) ASSERT_TRUE(std::isfinite(out[i])) << c.what << " at " << i;
    EXPECT_NEAR(testsig::peakFrequency(out, begin, n, kSr, 300.0, 700.0), 468.75, 0.1) << c.what;
    EXPECT_LT(testsig::residualShare(out, begin, n, 468.75, kSr), 0.01) << c.what;
  }
}

// A voiced sound without noise: a 140 Hz tone with twelve falling harmonics and a slow vibrato.
std::vector<float> voicedSound(int n) {
  std::vector<float> out(static_cast<size_t>(n));
  double phase = 0.0;
  for (int i = 0; i < n; i++) {
    const double t = i / static_cast<double>(kSr);
    phase += 2.0 * testsig::kPi * 140.0 * (1.0 + 0.02 * std::sin(2.0 * testsig::kPi * 5.0 * t)) / kSr;
    double x = 0.0;
    for (int h = 1; h <= 12; h++) x += std::sin(h * phase) * 0.25 / h;
    out[static_cast<size_t>(i)] = static_cast<float>(x);
  }
  return out;
}

// The names in the preset list's JSON array.
std::vector<std::string> presetNames() {
  std::vector<std::string> names;
  const std::string json = presetListJson();
  for (size_t open = json.find('"'); open != std::string::npos; open = json.find('"', open)) {
    const size_t close = json.find('"', open + 1);
    names.push_back(json.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return names;
}

// The first second of every preset's pitch shift stays close to the same algorithm in double precision: the tables,
// the real-input transform and the polynomial phase functions lose no audible accuracy. The voiced sound (peaks near
// 0.5) has harmonics below 1.7 kHz only; white noise fills every bin up to the Nyquist frequency, whose real bin
// meets the tie of the phase wrap.
TEST(PitchShifter, FollowsADoublePrecisionReferenceForEveryPresetRatio) {
  const int n = 48000;
  struct Signal {
    const char* name;
    std::vector<float> samples;
    double maxRms;  // of the difference to the reference
  };
  const Signal signals[] = {{"voiced sound", voicedSound(n), 2e-5}, {"white noise", testsig::noise(n, 0.5), 2e-4}};
  for (const Signal& signal : signals) {
    int shifting = 0;
    for (const std::string& name : presetNames()) {
      bool found = false;
      const float ratio = presetByName(name, found).pitchRatio;
      ASSERT_TRUE(found) << name;
      if (std::fabs(ratio - 1.0f) < 0.0001f) continue;
      shifting++;
      const std::vector<float> out = shift(ratio, signal.samples, 480);
      const std::vector<double> expected = reference::pitchShift(signal.samples, ratio, kFrame, 8, kSr);
      double sum = 0.0;
      for (int i = 0; i < n; i++) sum += (out[i] - expected[i]) * (out[i] - expected[i]);
      EXPECT_LT(std::sqrt(sum / n), signal.maxRms) << signal.name << ", " << name << " at ratio " << ratio;
      EXPECT_GT(testsig::rms(out, n / 2, n), 0.05) << signal.name << ", " << name;
    }
    EXPECT_GE(shifting, 7);
  }
}

}  // namespace
