/*
 * Builds delay lines scaled to the sample rate and runs each sample through its channel's own set
 * of them. set must precede tick, which indexes the lines by channel. Channels share only the mix,
 * so their tails stay separate.
 */
#include "voice/dsp/reverb.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {
// Base lengths in samples at 44100 Hz.
constexpr std::array<int, 4> kCombT = {1116, 1188, 1277, 1356};
constexpr std::array<int, 2> kAllpT = {556, 441};
}  // namespace

void Reverb::set(float mix, int channels, float sampleRate) {
  channels_ = channels;
  // A share beyond 1 would scale the dry signal by a huge negative factor, whose sum with the wet one overflows
  // into NaN.
  mix_ = std::min(mix, 1.0f);
  const float scale = sampleRate / 44100.0f;
  combs_.assign(static_cast<size_t>(channels_), {});
  allpasses_.assign(static_cast<size_t>(channels_), {});
  for (int ch = 0; ch < channels_; ch++) {
    for (int length : kCombT) {
      Comb comb;
      // At 48000 Hz the base length 1116 becomes 1214, truncated. The minimum keeps the buffer
      // from being empty, which the modulo in tick relies on.
      comb.buf.assign(static_cast<size_t>(std::max(16, static_cast<int>(static_cast<float>(length) * scale))), 0.0f);
      comb.feedback = 0.78f;
      combs_[ch].push_back(std::move(comb));
    }
    for (int length : kAllpT) {
      Allp allp;
      allp.buf.assign(static_cast<size_t>(std::max(8, static_cast<int>(static_cast<float>(length) * scale))), 0.0f);
      allp.gain = 0.5f;
      allpasses_[ch].push_back(std::move(allp));
    }
  }
  on_ = mix > 0.001f;
}

float Reverb::tick(float x, int ch) {
  float sum = 0.0f;
  for (Comb& comb : combs_[ch]) {
    const float o = comb.buf[comb.idx];
    sum += o;
    // One-pole low-pass with gain 1 at most, so a loop keeps no more than 0.78 per pass and highs
    // fade faster.
    comb.store = comb.store * 0.8f + o * 0.2f;
    comb.buf[comb.idx] = x + comb.store * comb.feedback;
    comb.idx = (comb.idx + 1) % static_cast<int>(comb.buf.size());
  }
  float s = sum * 0.25f;
  for (Allp& allp : allpasses_[ch]) {
    const float b = allp.buf[allp.idx];
    allp.buf[allp.idx] = s + allp.gain * b;
    // Uses the incoming s, so the buffer write above must come first.
    s = b - allp.gain * s;
    allp.idx = (allp.idx + 1) % static_cast<int>(allp.buf.size());
  }
  return (1.0f - mix_) * x + mix_ * 0.6f * s;
}
