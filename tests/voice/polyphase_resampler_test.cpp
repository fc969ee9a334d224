/*
 * Checks a streaming sample rate converter: its reduced ratio and filter size, the ratios it
 * refuses, its start-up behaviour, its output counts and the level of tones. Samples go in through
 * push in blocks of any size, and the finished outputs are appended to the caller's vector. The
 * object carries its filter history from one push to the next, so the result depends on the whole
 * stream since construction or the last reset and not on where the blocks were cut.
 */
#include "voice/polyphase_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// up and down are the output and input rates divided by their greatest common divisor, and taps is
// tapsPerPhase * up + 1. For 40000 to 48000 the divisor is 8000, which gives 6 and 5 and 12 * 6 +
// 1 = 73 taps.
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
    // The phase is computed from the index in double precision, not added up step by step, so no
    // error builds up over a long signal.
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
  // Over whole periods the two sums form the legs of a right triangle whose hypotenuse is
  // amplitude * count / 2, whatever the phase. The filter's delay therefore does not affect the
  // result.
  return 2.0 * std::hypot(c, s) / static_cast<double>(count);
}

// Rates that are zero or negative are refused, and so are ratios whose reduced factors get too
// large: 44100 to 16000 would need 160/441, and 16000 to 1040000 would need 65/1.
TEST(PolyphaseResampler, FactorTableAndRefusals) {
  const FactorCase cases[] = {
      {48000, 16000, 16, 1, 3, 17},  {96000, 16000, 16, 1, 6, 17},  {40000, 48000, 12, 6, 5, 73},
      {16000, 48000, 16, 3, 1, 49},  {48000, 48000, 16, 1, 1, 17},  {44100, 16000, 16, 0, 0, 0},
      {40000, 44100, 12, 0, 0, 0},   {48000, 0, 16, 0, 0, 0},       {0, 16000, 16, 0, 0, 0},
      {-48000, -16000, 16, 0, 0, 0}, {16000, 1040000, 16, 0, 0, 0},
  };
  for (const FactorCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.inRate) + " -> " + std::to_string(c.outRate));
    if (c.up == 0) {
      try {
        PolyphaseResampler r(c.inRate, c.outRate, c.tapsPerPhase);
        // Reached only if the constructor did not throw.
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

// Output k is centred on input 3k and spans the 17 inputs from 3k - 8 to 3k + 8. Outputs 0 to 2
// still reach before the start of the stream; output 3 covers inputs 1 to 17 and is the first to
// see nothing but ones.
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

// An output appears once the newest input its filter needs has arrived. From 48000 to 16000,
// output k needs input 3k + 8, so a first block of 480 yields 158 outputs and later ones 160. In
// blocks of one sample, the first output comes with the ninth push and the next with the twelfth.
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
    // Starts at 1 for the value already in the vector; push returns only the number it added.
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
  const Pair pairs[] = {{48000, 16000, 16}, {96000, 16000, 16}, {40000, 48000, 12}, {16000, 48000, 16}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  // 9601 is one more than a multiple of 3, 5 and 6, so for the ratios that reduce the rate the
  // stream does not end on a full step, and reset has leftover state to clear.
  std::vector<float> in(9601);
  for (float& v : in) v = sample(rng);
  // The sizes range from far shorter than the filter to far longer, so outputs draw on several
  // earlier blocks as well as on a single one.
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
      // The last block is cut to what is left: after 13 blocks 8076 samples are used, and the next
      // 4096 becomes 1525.
      const size_t n = std::min(blocks[i % std::size(blocks)], in.size() - pos);
      split.push(in.data() + pos, n, got);
      pos += n;
    }
    // Compared exactly, without a tolerance: splitting must not change even the rounding of a
    // sample.
    ASSERT_EQ(got, expected);

    // reset starts a new stream that repeats the first one.
    split.reset();
    std::vector<float> again;
    split.push(in.data(), in.size(), again);
    EXPECT_EQ(again, expected);
  }
}

TEST(PolyphaseResampler, PassBandTonesKeepTheirLevel) {
  struct ToneCase {
    int inRate, outRate, taps;
    double hz;
  };
  const ToneCase cases[] = {
      {40000, 48000, 12, 1000.0},
      {40000, 48000, 12, 10000.0},
      {48000, 16000, 16, 1000.0},
      {16000, 48000, 16, 3000.0},
  };
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.inRate) + " -> " + std::to_string(c.outRate) + " at " + std::to_string(c.hz));
    PolyphaseResampler r(c.inRate, c.outRate, c.taps);
    // One second of input, which leaves ample output for the stretch measured below.
    const std::vector<float> in = sine(c.hz, c.inRate, static_cast<size_t>(c.inRate));
    std::vector<float> out;
    r.push(in.data(), in.size(), out);
    // Skip the start; measure over 0.5 s, a whole number of periods of every tone here.
    const size_t from = static_cast<size_t>(c.outRate / 10);
    const size_t count = static_cast<size_t>(c.outRate / 2);
    ASSERT_GE(out.size(), from + count);
    EXPECT_NEAR(amplitudeAt(out, from, count, c.hz, c.outRate), 1.0, 0.01);
  }
}

}  // namespace
