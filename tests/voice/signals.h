#pragma once

// Test signals and measurements for the voice tests, computed in double precision independently of the code
// under test.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace testsig {

inline constexpr double kPi = std::numbers::pi;

// amplitude·sin(2π·hz·i/sr) for i = 0..n-1.
inline std::vector<float> sine(double hz, double amplitude, int n, double sr = 48000.0) {
  std::vector<float> out(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) out[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / sr));
  return out;
}

// Deterministic white noise in -amplitude..amplitude.
inline std::vector<float> noise(int n, double amplitude, uint32_t seed = 12345) {
  std::vector<float> out(static_cast<size_t>(n));
  uint32_t s = seed;
  for (float& x : out) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<float>(amplitude * (static_cast<double>(s >> 8) / 8388608.0 - 1.0));
  }
  return out;
}

// Root mean square of x[begin, end).
inline double rms(const std::vector<float>& x, size_t begin, size_t end) {
  double sum = 0.0;
  for (size_t i = begin; i < end; i++) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

// A phase as its cosine and sine, turned by a fixed step per call.
struct TurningPhase {
  double c;
  double s;
  void turn(double stepCos, double stepSin) {
    const double next = c * stepCos - s * stepSin;
    s = s * stepCos + c * stepSin;
    c = next;
  }
};

// Magnitude of the Hann-windowed DFT of x[begin, end) at frequency hz. The window's and the tone's phases turn by
// one step per sample instead of a cosine and a sine each (a frequency scan calls this hundreds of times on seconds
// of audio), and start again from exact values every 256 samples, so rounding cannot build up.
inline double magnitudeAt(const std::vector<float>& x, size_t begin, size_t end, double hz, double sr) {
  const size_t n = end - begin;
  const double windowStep = 2.0 * kPi / static_cast<double>(n);
  const double toneStep = 2.0 * kPi * hz / sr;
  const double windowCos = std::cos(windowStep), windowSin = std::sin(windowStep);
  const double toneCos = std::cos(toneStep), toneSin = std::sin(toneStep);
  constexpr size_t kExactEvery = 256;
  double re = 0.0;
  double im = 0.0;
  for (size_t anchor = 0; anchor < n; anchor += kExactEvery) {
    const double at = static_cast<double>(anchor);
    TurningPhase window{std::cos(windowStep * at), std::sin(windowStep * at)};
    TurningPhase tone{std::cos(toneStep * at), std::sin(toneStep * at)};
    const size_t stop = std::min(anchor + kExactEvery, n);
    for (size_t i = anchor; i < stop; i++) {
      const double v = (0.5 - 0.5 * window.c) * x[begin + i];
      re += v * tone.c;
      im -= v * tone.s;
      window.turn(windowCos, windowSin);
      tone.turn(toneCos, toneSin);
    }
  }
  return std::hypot(re, im);
}

// Frequency of the strongest spectral peak of x[begin, end) between loHz and hiHz: a scan in steps of one bin
// spacing, then a refinement to about 0.01 Hz.
inline double peakFrequency(const std::vector<float>& x, size_t begin, size_t end, double sr, double loHz,
                            double hiHz) {
  const double step = sr / static_cast<double>(end - begin);
  double best = loHz;
  double bestMag = -1.0;
  for (double f = loHz; f <= hiHz; f += step) {
    const double m = magnitudeAt(x, begin, end, f, sr);
    if (m > bestMag) {
      bestMag = m;
      best = f;
    }
  }
  double lo = best - step;
  double hi = best + step;
  while (hi - lo > 0.01) {
    const double a = lo + (hi - lo) / 3.0;
    const double b = hi - (hi - lo) / 3.0;
    if (magnitudeAt(x, begin, end, a, sr) < magnitudeAt(x, begin, end, b, sr)) {
      lo = a;
    } else {
      hi = b;
    }
  }
  return 0.5 * (lo + hi);
}

// Phase in radians of the hz component of the signal's power x² over x[begin, end): the timing of a slow
// amplitude modulation at that rate.
inline double powerModulationPhase(const std::vector<float>& x, size_t begin, size_t end, double hz, double sr) {
  double re = 0.0;
  double im = 0.0;
  for (size_t i = begin; i < end; i++) {
    const double e = static_cast<double>(x[i]) * x[i];
    const double a = 2.0 * kPi * hz * static_cast<double>(i) / sr;
    re += e * std::cos(a);
    im += e * std::sin(a);
  }
  return std::atan2(im, re);
}

// Share of the energy of x[begin, end) not explained by the best-fitting sine of frequency hz.
inline double residualShare(const std::vector<float>& x, size_t begin, size_t end, double hz, double sr) {
  double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0, xx = 0;
  for (size_t i = begin; i < end; i++) {
    const double a = 2.0 * kPi * hz * i / sr;
    const double c = std::cos(a);
    const double s = std::sin(a);
    cc += c * c;
    ss += s * s;
    cs += c * s;
    xc += x[i] * c;
    xs += x[i] * s;
    xx += static_cast<double>(x[i]) * x[i];
  }
  const double det = cc * ss - cs * cs;
  const double a = (xc * ss - xs * cs) / det;
  const double b = (xs * cc - xc * cs) / det;
  const double explained = a * xc + b * xs;
  return (xx - explained) / xx;
}

// Interleaves one mono signal onto every channel.
inline std::vector<float> interleave(const std::vector<float>& mono, int channels) {
  std::vector<float> out(mono.size() * static_cast<size_t>(channels));
  for (size_t f = 0; f < mono.size(); f++)
    for (int c = 0; c < channels; c++) out[f * channels + c] = mono[f];
  return out;
}

// Channel c of an interleaved signal.
inline std::vector<float> channel(const std::vector<float>& interleaved, int channels, int c) {
  std::vector<float> out(interleaved.size() / static_cast<size_t>(channels));
  for (size_t f = 0; f < out.size(); f++) out[f] = interleaved[f * channels + c];
  return out;
}

}  // namespace testsig
