#pragma once
// Spectral lines of a recorded tone, computed in double precision independently of the code under test.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace zptest {

// Magnitude of `frequency` in the Hann-windowed span [begin, begin + length) of x (Goertzel).
inline double lineMagnitude(const std::vector<float>& x, std::size_t begin, std::size_t length, double rate,
                            double frequency) {
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = 0; i < length; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (length - 1));
    const double s0 = hann * x[begin + i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / static_cast<double>(length);
}

// The `count` strongest local maxima between loHz and hiHz in 1 Hz steps, in rising frequency.
inline std::vector<int> strongestLines(const std::vector<float>& x, std::size_t begin, std::size_t length, double rate,
                                       int loHz, int hiHz, std::size_t count) {
  std::vector<double> spectrum;
  for (int f = loHz; f <= hiHz; ++f) spectrum.push_back(lineMagnitude(x, begin, length, rate, f));
  std::vector<int> maxima;
  for (std::size_t i = 1; i + 1 < spectrum.size(); ++i) {
    if (spectrum[i] >= spectrum[i - 1] && spectrum[i] > spectrum[i + 1]) maxima.push_back(static_cast<int>(i));
  }
  std::sort(maxima.begin(), maxima.end(), [&](int a, int b) { return spectrum[a] > spectrum[b]; });
  maxima.resize(std::min(count, maxima.size()));
  std::sort(maxima.begin(), maxima.end());
  for (int& line : maxima) line += loHz;
  return maxima;
}

// Root mean square of the span [begin, begin + length) of x.
inline double rms(const std::vector<float>& x, std::size_t begin, std::size_t length) {
  double sum = 0.0;
  for (std::size_t i = begin; i < begin + length; ++i) sum += static_cast<double>(x[i]) * x[i];
  return length ? std::sqrt(sum / static_cast<double>(length)) : 0.0;
}

}  // namespace zptest
