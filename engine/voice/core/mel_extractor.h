#pragma once

#include <cstddef>
#include <vector>

#include "voice/core/mel_config.h"

// Log-mel spectrogram: periodic Hann window, centred frames with reflected edges, magnitude spectrum through
// triangular mel filters, natural logarithm with a floor. Used by one thread at a time.
class MelExtractor {
 public:
  // Copies the settings and builds the window and the filterbank. Allocates.
  explicit MelExtractor(const MelConfig& cfg);

  // Spectrogram of the n samples at x (n >= 1): replaces out with nMels*T values, band-major
  // (out[m*T + t] is band m of frame t, frame t centred on sample t*hop), and returns T = n/hop + 1.
  // Equal inputs give equal outputs; reuses its buffers and out's capacity, allocates one magnitude buffer.
  int compute(const float* x, int n, std::vector<float>& out);

  const MelConfig& config() const { return cfg_; }
  // Weight of FFT bin k (0..nFft/2) in band m.
  float filterWeight(int m, int k) const { return filterbank_[static_cast<size_t>(m) * bins() + k]; }

 private:
  size_t bins() const { return static_cast<size_t>(cfg_.nFft / 2 + 1); }

  MelConfig cfg_;
  std::vector<float> window_;
  std::vector<float> filterbank_;  // nMels rows of nFft/2 + 1 weights
  std::vector<size_t> bandFirst_;  // per band, the first bin of non-zero weight
  std::vector<size_t> bandEnd_;    // per band, one past the last bin of non-zero weight
  std::vector<float> fftWork_;     // 2*nFft interleaved complex points
  std::vector<float> padded_;
};
