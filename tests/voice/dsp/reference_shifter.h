#pragma once

// The streaming phase-vocoder pitch shift in double precision, step by step as the shifter's contract describes it
// (full complex transforms, exact atan2, sine and cosine), as a reference for the single-precision shifter.

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace reference {

using Complex = std::complex<double>;

// Recursive radix-2 transform in double precision: sign -1 forward, +1 inverse without 1/n.
inline void transform(std::vector<Complex>& x, int sign) {
  const size_t n = x.size();
  if (n < 2) return;
  std::vector<Complex> even(n / 2), odd(n / 2);
  for (size_t i = 0; i < n / 2; i++) {
    even[i] = x[2 * i];
    odd[i] = x[2 * i + 1];
  }
  transform(even, sign);
  transform(odd, sign);
  for (size_t k = 0; k < n / 2; k++) {
    const Complex t = std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k) / n) * odd[k];
    x[k] = even[k] + t;
    x[k + n / 2] = even[k] - t;
  }
}

// Shifts the whole signal by ratio with frame size `size` and overlap `osamp`; the output lines up with the input
// one frame earlier, like the shifter's. The target bin of bin k is k·ratio truncated as a float product, the
// shifter's bin mapping; everything else is double precision.
inline std::vector<double> pitchShift(const std::vector<float>& in, float ratio, int size, int osamp, double sr) {
  const double pi = std::numbers::pi;
  const int hop = size / osamp;
  const int half = size / 2;
  const int latency = size - hop;
  const double binHz = sr / size;
  const double expected = 2.0 * pi * hop / size;
  std::vector<double> window(size), inQueue(size), outQueue(size), overlap(2 * size);
  std::vector<double> prevPhase(half + 1), phaseSum(half + 1), binFreq(half + 1), binMag(half + 1);
  for (int k = 0; k < size; k++) window[k] = 0.5 - 0.5 * std::cos(2.0 * pi * k / size);
  std::vector<double> out(in.size());
  std::vector<Complex> spectrum(size);
  int fill = latency;
  for (size_t i = 0; i < in.size(); i++) {
    inQueue[fill] = in[i];
    out[i] = outQueue[fill - latency];
    if (++fill < size) continue;
    fill = latency;
    for (int k = 0; k < size; k++) spectrum[k] = inQueue[k] * window[k];
    transform(spectrum, -1);
    for (int k = 0; k <= half; k++) {
      const double phase = std::arg(spectrum[k]);
      double d = phase - prevPhase[k] - k * expected;
      prevPhase[k] = phase;
      long q = static_cast<long>(d / pi);
      q += q >= 0 ? (q & 1) : -(q & 1);
      d -= pi * q;
      binFreq[k] = k * binHz + osamp * d / (2.0 * pi) * binHz;
      binMag[k] = 2.0 * std::abs(spectrum[k]);
    }
    std::vector<double> shiftMag(half + 1), shiftFreq(half + 1);
    for (int k = 0; k <= half; k++) {
      const long j = static_cast<long>(static_cast<float>(k) * ratio);
      if (j > half) continue;
      shiftMag[j] += binMag[k];
      shiftFreq[j] = binFreq[k] * ratio;
    }
    for (int k = 0; k < size; k++) spectrum[k] = 0.0;
    for (int k = 0; k <= half; k++) {
      phaseSum[k] += 2.0 * pi * ((shiftFreq[k] - k * binHz) / binHz) / osamp + k * expected;
      spectrum[k] = std::polar(shiftMag[k], phaseSum[k]);
    }
    transform(spectrum, 1);
    for (int k = 0; k < size; k++) overlap[k] += 2.0 * window[k] * spectrum[k].real() / (half * osamp);
    for (int k = 0; k < hop; k++) outQueue[k] = overlap[k];
    for (int k = 0; k < size; k++) overlap[k] = overlap[k + hop];
    for (int k = 0; k < latency; k++) inQueue[k] = inQueue[k + hop];
  }
  return out;
}

}  // namespace reference
