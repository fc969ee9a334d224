#include "voice/core/real_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "voice/signals.h"

namespace {

using Complex = std::complex<double>;

const int kSizes[] = {2, 4, 8, 16, 32, 64, 1024, 4096};

double relativeError(const std::vector<double>& got, const std::vector<double>& expected) {
  double error = 0.0;
  double norm = 0.0;
  for (size_t i = 0; i < expected.size(); i++) {
    error += (got[i] - expected[i]) * (got[i] - expected[i]);
    norm += expected[i] * expected[i];
  }
  return std::sqrt(error / norm);
}

// Bins 0..n/2 of n real samples, interleaved, from the double-precision sum.
std::vector<double> directBins(const std::vector<float>& x) {
  const int n = static_cast<int>(x.size());
  std::vector<double> out;
  for (int k = 0; k <= n / 2; k++) {
    Complex sum = 0.0;
    for (int j = 0; j < n; j++) sum += static_cast<double>(x[j]) * std::polar(1.0, -2.0 * testsig::kPi * j * k / n);
    out.push_back(sum.real());
    out.push_back(sum.imag());
  }
  return out;
}

// The real part of the sum of the bins with e^(+2πi·jk/n), in double precision.
std::vector<double> directRealPart(const std::vector<float>& bins, int n) {
  std::vector<double> out(static_cast<size_t>(n));
  for (int j = 0; j < n; j++) {
    Complex sum = 0.0;
    for (int k = 0; k <= n / 2; k++) {
      sum += Complex(bins[2 * k], bins[2 * k + 1]) * std::polar(1.0, 2.0 * testsig::kPi * j * k / n);
    }
    out[static_cast<size_t>(j)] = sum.real();
  }
  return out;
}

// Both directions against the double-precision sums, with the shared plans and with plans held to four lanes;
// the sizes cover the special middle bins of the smallest transforms and every lane pattern of the untangling.
TEST(RealFft, MatchesTheDoublePrecisionSumsInBothDirections) {
  for (int n : kSizes) {
    for (bool wide : {true, false}) {
      const RealFft fft(n, wide);
      const std::vector<float> samples = testsig::noise(n, 1.0, 3u + static_cast<uint32_t>(n));
      std::vector<float> data(static_cast<size_t>(n) + 2);
      std::copy(samples.begin(), samples.end(), data.begin());
      fft.forward(data.data());
      EXPECT_LT(relativeError(std::vector<double>(data.begin(), data.end()), directBins(samples)), 1e-6)
          << "forward, n " << n << ", wide " << wide;

      // The imaginary parts of bins 0 and n/2 are set too: they must add nothing.
      const std::vector<float> bins = testsig::noise(n + 2, 1.0, 9u + static_cast<uint32_t>(n));
      data = bins;
      fft.inverseRealPart(data.data());
      EXPECT_LT(relativeError(std::vector<double>(data.begin(), data.begin() + n), directRealPart(bins, n)), 1e-6)
          << "inverse, n " << n << ", wide " << wide;
    }
  }
}

}  // namespace
