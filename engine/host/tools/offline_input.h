#pragma once

#include <vector>

// The mono mix of interleaved samples: size / channels frames, each the in-order float sum of its samples divided
// by the channel count. channels >= 1.
std::vector<float> mixToMono(const std::vector<float>& samples, int channels);

// The whole signal resampled from inRate to outRate in one push through a resampler with 16 taps per phase.
// Throws std::runtime_error with the resampler's text when it refuses the ratio.
std::vector<float> resampleWhole(const std::vector<float>& mono, int inRate, int outRate);
