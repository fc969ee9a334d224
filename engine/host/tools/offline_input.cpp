/*
 * Prepares offline input in two steps, a mix to mono and then a resampling of the whole signal.
 */
#include "host/tools/offline_input.h"

#include <cstddef>

#include "voice/core/polyphase_resampler.h"

std::vector<float> mixToMono(const std::vector<float>& samples, int channels) {
  const std::size_t width = static_cast<std::size_t>(channels);
  // Integer division drops an incomplete last frame: 7 samples in 2 channels give 3 frames.
  std::vector<float> mono(samples.size() / width);
  for (std::size_t frame = 0; frame < mono.size(); ++frame) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < width; ++c) sum += samples[frame * width + c];
    mono[frame] = sum / static_cast<float>(channels);
  }
  return mono;
}

std::vector<float> resampleWhole(const std::vector<float>& mono, int inRate, int outRate) {
  PolyphaseResampler resampler(inRate, outRate, 16);
  std::vector<float> out;
  resampler.push(mono.data(), mono.size(), out);
  return out;
}
