#include "voice/core/polyphase_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct FactorCase {
  int inRate;
  int outRate;
  int tapsPerPhase;
  int up;  // 0: refused
  int down;
  int taps;
};

std::vector<float> sine(double hz, int rate, size_t n, float amplitude = 1.0f) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; i++) {
    x[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return x;
}

// Amplitude of the component at hz, by correlation over a whole number of its periods.
double amplitudeAt(const std::vector<float>& y, size_t from, size_t count, double hz, int rate) {
  double c = 0.0;
  double s = 0.0;
  for (size_t i = from; i < from + count; i++) {
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    c += y[i] * std::cos(w);
    s += y[i] * std::sin(w);
  }
  return 2.0 * std::hypot(c, s) / static_cast<double>(count);
}

TEST(PolyphaseResampler, FactorTableAndRefusals) {
  const FactorCase cases[] = {
      // Every device rate to the model's 16 kHz.
      {8000, 16000, 16, 2, 1, 33},
      {11025, 16000, 16, 640, 441, 10241},
      {16000, 16000, 16, 1, 1, 17},
      {22050, 16000, 16, 320, 441, 5121},
      {32000, 16000, 16, 1, 2, 17},
      {44100, 16000, 16, 160, 441, 2561},
      {48000, 16000, 16, 1, 3, 17},
      {88200, 16000, 16, 80, 441, 1281},
      {96000, 16000, 16, 1, 6, 17},
      {176400, 16000, 16, 40, 441, 641},
      {192000, 16000, 16, 1, 12, 17},
      // The model's 40 kHz output to every device rate.
      {40000, 8000, 12, 1, 5, 13},
      {40000, 11025, 12, 441, 1600, 5293},
      {40000, 16000, 12, 2, 5, 25},
      {40000, 22050, 12, 441, 800, 5293},
      {40000, 32000, 12, 4, 5, 49},
      {40000, 44100, 12, 441, 400, 5293},
      {40000, 48000, 12, 6, 5, 73},
      {40000, 88200, 12, 441, 200, 5293},
      {40000, 96000, 12, 12, 5, 145},
      {40000, 176400, 12, 441, 100, 5293},
      {40000, 192000, 12, 24, 5, 289},
      // Files of the tools to 48 kHz.
      {16000, 48000, 16, 3, 1, 49},
      {22050, 48000, 16, 320, 147, 5121},
      {44100, 48000, 16, 160, 147, 2561},
      {48000, 48000, 16, 1, 1, 17},
      // Both factors at their limit.
      {1000, 2048000, 1, 2048, 1, 2049},
      {2048000, 1000, 16, 1, 2048, 17},
      {2047, 2048, 16, 2048, 2047, 32769},
      // Refused: no rate, or rates without a plausible common grid.
      {48000, 0, 16, 0, 0, 0},
      {0, 16000, 16, 0, 0, 0},
      {-48000, -16000, 16, 0, 0, 0},
      {44100, 16001, 16, 0, 0, 0},
      {44101, 16000, 16, 0, 0, 0},
      {40000, 44101, 12, 0, 0, 0},
      {1000, 2049000, 16, 0, 0, 0},
      {2049000, 1000, 16, 0, 0, 0},
  };
  for (const FactorCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.inRate) + " -> " + std::to_string(c.outRate));
    if (c.up == 0) {
      try {
        PolyphaseResampler r(c.inRate, c.outRate, c.tapsPerPhase);
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Resampler: unplausibles Verhältnis");
      }
      continue;
    }
    PolyphaseResampler r(c.inRate, c.outRate, c.tapsPerPhase);
    EXPECT_EQ(r.up(), c.up);
    EXPECT_EQ(r.down(), c.down);
    EXPECT_EQ(r.taps().size(), static_cast<size_t>(c.taps));
    EXPECT_EQ(r.filterLen(), c.taps - 1);
  }
}

TEST(PolyphaseResampler, ConstantInputSettlesAtUnityAfterTheStart) {
  PolyphaseResampler r(48000, 16000, 16);
  const std::vector<float> ones(4800, 1.0f);
  std::vector<float> out;
  r.push(ones.data(), ones.size(), out);
  ASSERT_GT(out.size(), 100u);
  // The first outputs see silence before input index 0.
  EXPECT_NEAR(out[0], 0.65f, 0.01f);
  EXPECT_NEAR(out[1], 1.05f, 0.01f);
  EXPECT_NEAR(out[2], 0.999f, 0.002f);
  for (size_t k = 3; k < out.size(); k++) ASSERT_NEAR(out[k], 1.0f, 2e-6f) << k;
}

TEST(PolyphaseResampler, OutputCountsPerBlockAndAppending) {
  struct CountCase {
    int inRate, outRate, taps;
    size_t block;
    std::vector<size_t> appended;  // per successive block
  };
  const CountCase cases[] = {
      {48000, 16000, 16, 480, {158, 160, 160, 160}},
      {40000, 48000, 12, 40000, {47993, 48000, 48000}},
      {16000, 48000, 16, 320, {936, 960, 960}},
      {48000, 16000, 16, 1, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1}},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.inRate) + " -> " + std::to_string(c.outRate) + " in blocks of " +
                 std::to_string(c.block));
    PolyphaseResampler r(c.inRate, c.outRate, c.taps);
    const std::vector<float> in = sine(440.0, c.inRate, c.block);
    std::vector<float> out = {7.0f};  // content already there stays
    size_t total = 1;
    for (size_t expected : c.appended) {
      EXPECT_EQ(r.push(in.data(), in.size(), out), expected);
      total += expected;
      EXPECT_EQ(out.size(), total);
    }
    EXPECT_EQ(out[0], 7.0f);
  }
}

TEST(PolyphaseResampler, SplitIntoBlocksGivesTheSameStream) {
  struct Pair {
    int inRate, outRate, taps;
  };
  const Pair pairs[] = {{48000, 16000, 16}, {96000, 16000, 16}, {40000, 48000, 12},
                        {16000, 48000, 16}, {44100, 16000, 16}, {40000, 44100, 12}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::vector<float> in(9601);
  for (float& v : in) v = sample(rng);
  const size_t blocks[] = {1, 7, 21, 480, 481, 1000, 4096};

  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::to_string(p.inRate) + " -> " + std::to_string(p.outRate));
    PolyphaseResampler whole(p.inRate, p.outRate, p.taps);
    std::vector<float> expected;
    whole.push(in.data(), in.size(), expected);

    PolyphaseResampler split(p.inRate, p.outRate, p.taps);
    std::vector<float> got;
    size_t pos = 0;
    for (size_t i = 0; pos < in.size(); i++) {
      const size_t n = std::min(blocks[i % std::size(blocks)], in.size() - pos);
      split.push(in.data() + pos, n, got);
      pos += n;
    }
    ASSERT_EQ(got, expected);

    // reset starts a new stream that repeats the first one.
    split.reset();
    std::vector<float> again;
    split.push(in.data(), in.size(), again);
    EXPECT_EQ(again, expected);
  }
}

TEST(PolyphaseResampler, ToneLevelsFollowTheCutOff) {
  struct ToneCase {
    int inRate, outRate, taps;
    double hz;         // input tone
    double measureHz;  // where it lands in the output: the tone itself, or its alias
    double level;      // expected amplitude
  };
  const ToneCase cases[] = {
      // Pass band: full level.
      {40000, 48000, 12, 1000.0, 1000.0, 1.0},
      {40000, 48000, 12, 10000.0, 10000.0, 1.0},
      {48000, 16000, 16, 1000.0, 1000.0, 1.0},
      {16000, 48000, 16, 3000.0, 3000.0, 1.0},
      {44100, 16000, 16, 1000.0, 1000.0, 1.0},
      {11025, 16000, 16, 1000.0, 1000.0, 1.0},
      {40000, 44100, 12, 1000.0, 1000.0, 1.0},
      {40000, 44100, 12, 10000.0, 10000.0, 1.0},
      {40000, 176400, 12, 10000.0, 10000.0, 1.0},
      // The cut-off at 0.46 times the lower rate: half level.
      {48000, 16000, 16, 7360.0, 7360.0, 0.5},
      {40000, 48000, 12, 18400.0, 18400.0, 0.5},
      {16000, 48000, 16, 7360.0, 7360.0, 0.5},
      {44100, 16000, 16, 7360.0, 7360.0, 0.5},
      {40000, 44100, 12, 18400.0, 18400.0, 0.5},
      // Stop band: a tone above the new Nyquist frequency folds back only faintly; an up-sampled tone leaves no
      // image.
      {48000, 16000, 16, 12000.0, 4000.0, 0.0},
      {40000, 48000, 12, 15000.0, 23000.0, 0.0},
      {16000, 48000, 16, 5000.0, 11000.0, 0.0},
      {44100, 16000, 16, 12000.0, 4000.0, 0.0},
      {40000, 44100, 12, 15000.0, 19100.0, 0.0},
  };
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.inRate) + " -> " + std::to_string(c.outRate) + " at " + std::to_string(c.hz));
    PolyphaseResampler r(c.inRate, c.outRate, c.taps);
    const std::vector<float> in = sine(c.hz, c.inRate, static_cast<size_t>(c.inRate));
    std::vector<float> out;
    r.push(in.data(), in.size(), out);
    // Skip the start; measure over 0.5 s, a whole number of periods of every tone here.
    const size_t from = static_cast<size_t>(c.outRate / 10);
    const size_t count = static_cast<size_t>(c.outRate / 2);
    ASSERT_GE(out.size(), from + count);
    EXPECT_NEAR(amplitudeAt(out, from, count, c.measureHz, c.outRate), c.level, 0.01);
  }
}

// The filter sum of each output sample written out directly: input j weighted by tap N/2 + j*up - down*k, taps
// outside 0..N and input before index 0 left out, summed in single precision in the order of j.
std::vector<float> directResample(const PolyphaseResampler& r, const std::vector<float>& in) {
  const int64_t up = r.up();
  const int64_t down = r.down();
  const int64_t n = r.filterLen();
  const std::vector<float>& taps = r.taps();
  std::vector<float> out;
  for (int64_t k = 0;; k++) {
    const int64_t t = down * k;
    const int64_t lo = t / up - (n / 2) / up;
    const int64_t hi = lo + n / up;
    if (hi >= static_cast<int64_t>(in.size())) break;
    float y = 0.0f;
    for (int64_t j = std::max<int64_t>(lo, 0); j <= hi; j++) {
      const int64_t tap = n / 2 + j * up - t;
      if (tap >= 0 && tap <= n) y += taps[static_cast<size_t>(tap)] * in[static_cast<size_t>(j)];
    }
    out.push_back(y);
  }
  return out;
}

TEST(PolyphaseResampler, MatchesTheDirectFilterSum) {
  struct Pair {
    int inRate, outRate, taps;
  };
  // The system's pairs, odd tap counts, a single tap per phase, factors of hundreds and both factors at their limit.
  const Pair pairs[] = {{48000, 16000, 16}, {96000, 16000, 16},  {40000, 48000, 12}, {16000, 48000, 16},
                        {40000, 48000, 13}, {48000, 16000, 7},   {48000, 16000, 1},  {16000, 48000, 1},
                        {1000, 64000, 16},  {64000, 1000, 16},   {64000, 63000, 5},  {63000, 64000, 12},
                        {44100, 16000, 16}, {40000, 44100, 12},  {11025, 16000, 16}, {40000, 11025, 12},
                        {22050, 48000, 15}, {2048000, 1000, 16}, {2047, 2048, 16},   {2048, 2047, 12}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::vector<float> in(5003);
  for (float& v : in) v = sample(rng);
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::to_string(p.inRate) + " -> " + std::to_string(p.outRate) + ", " + std::to_string(p.taps) +
                 " taps per phase");
    PolyphaseResampler r(p.inRate, p.outRate, p.taps);
    const std::vector<float> expected = directResample(r, in);
    ASSERT_FALSE(expected.empty());
    std::vector<float> got;
    for (size_t pos = 0; pos < in.size(); pos += 333)
      r.push(in.data() + pos, std::min<size_t>(333, in.size() - pos), got);
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
