#include "voice/core/mel_extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

namespace {

const float kSilence = std::log(1e-5f);

std::vector<float> tone(double hz, size_t n, float amplitude) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; i++) {
    x[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 16000.0));
  }
  return x;
}

TEST(MelExtractor, FrameCountRuleAndReplacedOutput) {
  MelExtractor mel(MelConfig{});
  const int sizes[] = {16960, 1, 159, 160, 161, 480, 487, 2048};
  std::vector<float> out;
  for (int n : sizes) {
    SCOPED_TRACE(n);
    const std::vector<float> x = tone(440.0, static_cast<size_t>(n), 0.3f);
    const int frames = mel.compute(x.data(), n, out);
    EXPECT_EQ(frames, n / 160 + 1);
    EXPECT_EQ(out.size(), static_cast<size_t>(128 * frames));
  }
  EXPECT_EQ(mel.compute(std::vector<float>(16960).data(), 16960, out), 107);
}

TEST(MelExtractor, SilenceIsTheLogFloorEverywhere) {
  MelExtractor mel(MelConfig{});
  std::vector<float> out;
  const std::vector<float> zeros(1601, 0.0f);
  ASSERT_EQ(mel.compute(zeros.data(), static_cast<int>(zeros.size()), out), 11);
  for (float v : out) ASSERT_NEAR(v, -11.512925f, 1e-5f);
  EXPECT_FLOAT_EQ(out.front(), kSilence);
}

TEST(MelExtractor, FilterbankEdgesMatchTheMelScale) {
  MelExtractor mel(MelConfig{});
  // Band 0 spans bins 1.92 .. 3.750 with its centre at 2.826.
  EXPECT_FLOAT_EQ(mel.filterWeight(0, 1), 0.0f);
  EXPECT_NEAR(mel.filterWeight(0, 2), (2.0 - 1.92) / (2.826 - 1.92), 2e-3);
  EXPECT_NEAR(mel.filterWeight(0, 3), (3.750 - 3.0) / (3.750 - 2.826), 2e-3);
  EXPECT_FLOAT_EQ(mel.filterWeight(0, 4), 0.0f);
  // The top band ends at bin 512, the Nyquist bin.
  EXPECT_NEAR(mel.filterWeight(127, 512), 0.0f, 1e-4f);
  EXPECT_GT(mel.filterWeight(127, 511), 0.0f);
}

TEST(MelExtractor, ToneOf1kHzPeaksInTheBandCentredNearestBin64) {
  // Band centres from the mel formula, independently in double precision.
  auto melOf = [](double f) { return 2595.0 * std::log10(1.0 + f / 700.0); };
  const double lo = melOf(30.0);
  const double hi = melOf(8000.0);
  int nearest = -1;
  double best = 1e9;
  for (int m = 0; m < 128; m++) {
    const double hz = 700.0 * (std::pow(10.0, (lo + (m + 1) * (hi - lo) / 129.0) / 2595.0) - 1.0);
    const double dist = std::abs(hz * 1024.0 / 16000.0 - 64.0);
    if (dist < best) {
      best = dist;
      nearest = m;
    }
  }
  MelExtractor mel(MelConfig{});
  const std::vector<float> x = tone(1000.0, 16960, 0.5f);
  std::vector<float> out;
  const int frames = mel.compute(x.data(), 16960, out);
  // Frame 0 straddles the reflected start, whose kink spreads the tone; every other frame sees the tone alone.
  for (int t = 1; t < frames; t++) {
    int peak = 0;
    for (int m = 1; m < 128; m++) {
      if (out[static_cast<size_t>(m * frames + t)] > out[static_cast<size_t>(peak * frames + t)]) peak = m;
    }
    EXPECT_EQ(peak, nearest) << "frame " << t;
  }
}

// One frame by a direct DFT in double precision over the reflected, windowed input.
std::vector<double> referenceFrame(const MelExtractor& mel, const std::vector<float>& x, int t) {
  const int n = static_cast<int>(x.size());
  const int pad = 512;
  std::vector<double> frame(1024);
  for (int i = 0; i < 1024; i++) {
    // Input index of the padded sample: mirrored at both ends without repeating the edge sample, then clamped
    // into the input for inputs shorter than the padding.
    int j = t * 160 + i - pad;
    if (j < 0) {
      j = std::min(-j, n - 1);
    } else if (j >= n) {
      j = std::max(2 * (n - 1) - j, 0);
    }
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 1024.0);
    frame[static_cast<size_t>(i)] = x[static_cast<size_t>(j)] * w;
  }
  std::vector<double> bands(128, 0.0);
  for (int k = 0; k <= 512; k++) {
    std::complex<double> sum = 0.0;
    for (int i = 0; i < 1024; i++)
      sum += frame[static_cast<size_t>(i)] * std::polar(1.0, -2.0 * std::numbers::pi * k * i / 1024.0);
    for (int m = 0; m < 128; m++) bands[static_cast<size_t>(m)] += std::abs(sum) * mel.filterWeight(m, k);
  }
  for (double& b : bands) b = std::log(std::max(1e-5, b));
  return bands;
}

TEST(MelExtractor, MatchesADirectTransformAtTheEdgesAndInside) {
  struct Case {
    size_t n;
    std::vector<int> frames;  // -1: the last frame
  };
  // A long input, and one shorter than the padding at each end.
  const Case cases[] = {{3000, {0, 1, 9, -1}}, {300, {0, -1}}};
  MelExtractor mel(MelConfig{});
  for (const Case& c : cases) {
    std::vector<float> x(c.n);
    for (size_t i = 0; i < x.size(); i++) {
      x[i] = 0.4f * std::sin(0.07f * static_cast<float>(i)) + 0.2f * std::sin(0.9f * static_cast<float>(i)) +
             0.001f * static_cast<float>(i % 17);
    }
    std::vector<float> out;
    const int frames = mel.compute(x.data(), static_cast<int>(x.size()), out);
    for (int frame : c.frames) {
      const int t = frame < 0 ? frames - 1 : frame;
      SCOPED_TRACE(std::to_string(c.n) + " samples, frame " + std::to_string(t));
      const std::vector<double> ref = referenceFrame(mel, x, t);
      const double strongest = std::exp(*std::max_element(ref.begin(), ref.end()));
      for (int m = 0; m < 128; m++) {
        // Compared as energies: single-precision rounding is relative to the strongest band of the frame.
        const double expected = std::exp(ref[static_cast<size_t>(m)]);
        const double got = std::exp(static_cast<double>(out[static_cast<size_t>(m * frames + t)]));
        ASSERT_NEAR(got, expected, 1e-3 * expected + 1e-5 * strongest) << m;
      }
    }
  }
}

}  // namespace
