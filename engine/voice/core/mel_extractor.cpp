/*
 * Turns samples into log-mel bands. The constructor prepares what does not depend on the input:
 * the window, the triangle weights with each band's range of non-zero bins, and the transform's
 * tables. compute then pads the signal by half a frame at both ends and, frame by frame, windows
 * it, transforms it in place, takes magnitudes and sums them per band. The padded signal and the
 * transform buffer are members overwritten by every call, so two calls on one object must not
 * overlap.
 */
#include "voice/core/mel_extractor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "voice/core/fft.h"
#include "voice/core/fft_plan.h"

namespace {
float hzToMel(float hz) {
  return 2595.0f * std::log10(1.0f + hz / 700.0f);
}
float melToHz(float mel) {
  return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f);
}
}  // namespace

MelExtractor::MelExtractor(const MelConfig& cfg) : cfg_(cfg) {
  const int nFft = cfg_.nFft;
  window_.resize(static_cast<size_t>(nFft));
  for (int i = 0; i < nFft; i++) {
    // Dividing by nFft, not nFft - 1, puts the peak of 1 exactly at i = nFft/2 and leaves out the
    // closing 0.
    window_[static_cast<size_t>(i)] =
        0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(nFft));
  }

  // Band edges evenly spaced on the mel scale, as fractional FFT bin positions.
  const int points = cfg_.nMels + 2;
  const float melLo = hzToMel(cfg_.fMin);
  const float melHi = hzToMel(cfg_.fMax);
  std::vector<float> edge(static_cast<size_t>(points));
  for (int i = 0; i < points; i++) {
    const float hz = melToHz(melLo + static_cast<float>(i) * (melHi - melLo) / static_cast<float>(cfg_.nMels + 1));
    // With the defaults a bin is 15.625 Hz wide, so an edge at 1000 Hz lands on position 64.
    edge[static_cast<size_t>(i)] = hz * static_cast<float>(nFft) / static_cast<float>(cfg_.sampleRate);
  }

  // Triangles without area normalisation.
  const size_t nb = bins();
  filterbank_.assign(static_cast<size_t>(cfg_.nMels) * nb, 0.0f);
  for (int m = 0; m < cfg_.nMels; m++) {
    // Neighbouring triangles share edges: band m peaks where band m - 1 ends and band m + 1
    // begins.
    const float left = edge[static_cast<size_t>(m)];
    const float centre = edge[static_cast<size_t>(m) + 1];
    const float right = edge[static_cast<size_t>(m) + 2];
    float* row = filterbank_.data() + static_cast<size_t>(m) * nb;
    for (size_t k = 0; k < nb; k++) {
      const float f = static_cast<float>(k);
      if (left <= f && f <= centre) {
        // Coinciding edges would give 0/0 here; the falling side needs no such check, as centre <
        // f <= right already makes its divisor positive.
        row[k] = centre > left ? (f - left) / (centre - left) : 0.0f;
      } else if (centre < f && f <= right) {
        row[k] = (right - f) / (right - centre);
      }
    }
  }
  bandFirst_.assign(static_cast<size_t>(cfg_.nMels), 0);
  bandEnd_.assign(static_cast<size_t>(cfg_.nMels), 0);
  for (size_t m = 0; m < static_cast<size_t>(cfg_.nMels); m++) {
    const float* row = filterbank_.data() + m * nb;
    size_t first = 0;
    while (first < nb && row[first] == 0.0f) first++;
    // A triangle lying between two bins has an all-zero row: first and end both become nb, the
    // range is empty and compute yields the floor for that band.
    size_t end = nb;
    while (end > first && row[end - 1] == 0.0f) end--;
    bandFirst_[m] = first;
    bandEnd_[m] = end;
  }
  fftWork_.assign(2 * static_cast<size_t>(nFft), 0.0f);
  // The transform's tables are built here rather than in the first compute.
  fftPlanFor(nFft);
}

int MelExtractor::compute(const float* x, int n, std::vector<float>& out) {
  const int nFft = cfg_.nFft;
  const int hop = cfg_.hop;
  const int frames = n / hop + 1;
  const int pad = nFft / 2;

  // Reflection without repeating the edge sample; indices clamp for inputs shorter than pad.
  padded_.resize(static_cast<size_t>(n) + 2 * static_cast<size_t>(pad));
  // With pad = 512, slot 0 takes x[512] and slot 511 takes x[1].
  for (int i = 0; i < pad; i++) padded_[static_cast<size_t>(i)] = x[std::min(n - 1, pad - i)];
  std::copy(x, x + n, padded_.begin() + pad);
  for (int i = 0; i < pad; i++) padded_[static_cast<size_t>(n + pad + i)] = x[std::max(n - 2 - i, 0)];

  const size_t nb = bins();
  out.assign(static_cast<size_t>(cfg_.nMels) * static_cast<size_t>(frames), 0.0f);
  std::vector<float> magnitude(nb);
  for (int t = 0; t < frames; t++) {
    // The last frame starts at most n samples in and so ends within the n + nFft padded ones.
    const float* frame = padded_.data() + static_cast<size_t>(t) * static_cast<size_t>(hop);
    for (int i = 0; i < nFft; i++) {
      fftWork_[2 * static_cast<size_t>(i)] = frame[i] * window_[static_cast<size_t>(i)];
      fftWork_[2 * static_cast<size_t>(i) + 1] = 0.0f;
    }
    zpFft(fftWork_.data(), nFft, -1);
    for (size_t k = 0; k < nb; k++) {
      const float re = fftWork_[2 * k];
      const float im = fftWork_[2 * k + 1];
      magnitude[k] = std::sqrt(re * re + im * im);
    }
    for (int m = 0; m < cfg_.nMels; m++) {
      const float* row = filterbank_.data() + static_cast<size_t>(m) * nb;
      // Bins outside the triangle have weight 0 and would add nothing to the sum.
      float e = 0.0f;
      for (size_t k = bandFirst_[static_cast<size_t>(m)]; k < bandEnd_[static_cast<size_t>(m)]; k++) {
        e += magnitude[k] * row[k];
      }
      // The floor keeps silence finite: an energy of 0 gives ln(1e-5), about -11.5, with the
      // default.
      out[static_cast<size_t>(m) * static_cast<size_t>(frames) + static_cast<size_t>(t)] =
          std::log(std::max(cfg_.logFloor, e));
    }
  }
  return frames;
}
