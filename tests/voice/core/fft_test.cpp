/*
 * Compares the transforms of zpFft and FftPlan with a direct sum in double precision, and with
 * signals whose spectrum is known beforehand. The data are n complex points stored as 2n floats,
 * real and imaginary parts in turn, and are transformed in place, so tests that need the input
 * later work on a copy. The sign is that of the exponent: -1 forward, 1 inverse.
 */
#include "voice/core/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "voice/core/fft_plan.h"
#include "voice/signals.h"

namespace {

using Complex = std::complex<double>;

// Sums point j times e^(sign * 2πi * j * k / n) over all j for each output k, without scaling. For
// n = 2 and sign -1, the points a and b give a + b and a - b. The work grows with n squared: 4096
// points already take about 16.8 million terms.
std::vector<Complex> directDft(const std::vector<float>& data, int n, int sign) {
  std::vector<Complex> out(static_cast<size_t>(n));
  for (int k = 0; k < n; k++) {
    Complex sum = 0.0;
    for (int j = 0; j < n; j++) {
      const double a = sign * 2.0 * testsig::kPi * static_cast<double>(j) * k / n;
      sum += Complex(data[2 * j], data[2 * j + 1]) * Complex(std::cos(a), std::sin(a));
    }
    out[k] = sum;
  }
  return out;
}

struct FftCase {
  int n;
  int sign;
};

class FftAgainstDft : public ::testing::TestWithParam<FftCase> {};

TEST_P(FftAgainstDft, MatchesDirectSum) {
  const auto [n, sign] = GetParam();
  std::vector<float> data = testsig::noise(2 * n, 1.0, 77u + static_cast<uint32_t>(n));
  const std::vector<Complex> expected = directDft(data, n, sign);
  zpFft(data.data(), n, sign);
  // Single-precision error grows with the stage count and the output magnitude (about sqrt(n)).
  const double tolerance = 2e-6 * std::sqrt(static_cast<double>(n)) * std::log2(2.0 * n) * 4.0;
  // At n = 1024 the tolerance is 2e-6 * 32 * 11 * 4, about 2.8e-3. The factor 2 inside the
  // logarithm keeps it above zero at n = 1, where log2(n) would be 0.
  for (int k = 0; k < n; k++) {
    ASSERT_NEAR(data[2 * k], expected[k].real(), tolerance) << "point " << k;
    ASSERT_NEAR(data[2 * k + 1], expected[k].imag(), tolerance) << "point " << k;
  }
}

// Size 1 has to come back unchanged, as its sum has one term with the factor 1.
INSTANTIATE_TEST_SUITE_P(Sizes, FftAgainstDft,
                         ::testing::Values(FftCase{1, -1}, FftCase{2, -1}, FftCase{4, 1}, FftCase{8, -1},
                                           FftCase{64, 1}, FftCase{256, -1}, FftCase{1024, -1}, FftCase{1024, 1},
                                           FftCase{4096, -1}));

// Only the term j = 0 is not zero, and its factor is e^0 = 1 for each k, so the real parts are 1
// and the imaginary parts 0.
TEST(Fft, ImpulseAtPointZeroGivesOnesEverywhere) {
  const int n = 1024;
  std::vector<float> data(2 * n, 0.0f);
  data[0] = 1.0f;
  zpFft(data.data(), n, -1);
  for (int k = 0; k < n; k++) {
    EXPECT_FLOAT_EQ(data[2 * k], 1.0f);
    EXPECT_NEAR(data[2 * k + 1], 0.0f, 1e-6);
  }
}

// Neither direction divides by n, so a caller who wants the input back must do it. The tolerance
// grows by n as well: 1e-5 of the input's scale is about 0.01 here.
TEST(Fft, ForwardThenInverseGivesInputTimesN) {
  const int n = 1024;
  const std::vector<float> input = testsig::noise(2 * n, 1.0);
  std::vector<float> data = input;
  zpFft(data.data(), n, -1);
  zpFft(data.data(), n, 1);
  for (int i = 0; i < 2 * n; i++) ASSERT_NEAR(data[i], input[i] * n, 1e-5 * n) << "index " << i;
}

// At k = 3 the forward factor cancels the input's rotation, so 1024 terms of 1 add up to 1024; at
// the other points the terms cancel each other. A transform with the sign reversed would put the
// peak at point 1021 instead.
TEST(Fft, ComplexExponentialLandsOnItsBin) {
  const int n = 1024;
  std::vector<float> data(2 * n);
  for (int j = 0; j < n; j++) {
    const double a = 2.0 * testsig::kPi * 3.0 * j / n;
    data[2 * j] = static_cast<float>(std::cos(a));
    data[2 * j + 1] = static_cast<float>(std::sin(a));
  }
  zpFft(data.data(), n, -1);
  for (int k = 0; k < n; k++) {
    const double expected = k == 3 ? n : 0.0;
    EXPECT_NEAR(data[2 * k], expected, 2e-3) << "point " << k;
    EXPECT_NEAR(data[2 * k + 1], 0.0, 2e-3) << "point " << k;
  }
}

// Root of the summed squared differences over that of the reference: one figure for the whole spectrum.
double relativeError(const std::vector<float>& data, const std::vector<Complex>& expected) {
  double error = 0.0;
  double norm = 0.0;
  for (size_t k = 0; k < expected.size(); k++) {
    // std::norm gives the squared magnitude, so the only root is taken at the end.
    error += std::norm(Complex(data[2 * k], data[2 * k + 1]) - expected[k]);
    norm += std::norm(expected[k]);
  }
  return std::sqrt(error / norm);
}

struct AccuracyCase {
  int n;
  int sign;
};

// Twiddles from double-precision tables keep the error near the float rounding of the output (about 1e-7) at every
// size; twiddles advanced by recurrence in single precision drift to about 2e-6 at 1024 points and 1.5e-5 at 4096.
// The shared plan (eight-float lanes where the processor has them) and a plan held to four lanes both hold it.
TEST(FftAccuracy, StaysWithinAMillionthOfTheDoublePrecisionSum) {
  const AccuracyCase cases[] = {{2, -1}, {4, 1},    {8, -1},    {16, 1},   {32, -1},
                                {64, 1}, {512, -1}, {1024, -1}, {1024, 1}, {4096, -1}};
  for (const AccuracyCase& c : cases) {
    const std::vector<float> input = testsig::noise(2 * c.n, 1.0, 5u + static_cast<uint32_t>(c.n));
    const std::vector<Complex> expected = directDft(input, c.n, c.sign);
    std::vector<float> shared = input;
    zpFft(shared.data(), c.n, c.sign);
    EXPECT_LT(relativeError(shared, expected), 1e-6) << "shared plan, n " << c.n << ", sign " << c.sign;
    std::vector<float> narrow = input;
    FftPlan(c.n, false).transform(narrow.data(), c.sign);
    EXPECT_LT(relativeError(narrow, expected), 1e-6) << "four lanes, n " << c.n << ", sign " << c.sign;
  }
}

TEST(Fft, SizesThatAreNoPowerOfTwoLeaveTheDataAsTheyAre) {
  for (int n : {0, 3, 6, 1000}) {
    // For n = 0 the buffer still holds one point, so that a stray write to it would show. The
    // comparison is exact, with no tolerance.
    const std::vector<float> input = testsig::noise(2 * std::max(n, 1), 1.0);
    std::vector<float> data = input;
    zpFft(data.data(), n, -1);
    EXPECT_EQ(data, input) << "n " << n;
  }
}

}  // namespace
