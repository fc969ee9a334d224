#include "voice/dsp/echo.h"

#include <algorithm>

void Echo::set(float mix, float delayMs, float feedback, int channels, float sampleRate) {
  channels_ = channels;
  // A share beyond 1 would scale the dry signal by a huge negative factor, whose sum with the wet one overflows
  // into NaN further down the chain.
  mix_ = std::min(mix, 1.0f);
  feedback_ = feedback;
  delaySamples_ = static_cast<int>(delayMs * 0.001f * sampleRate);
  lines_.resize(static_cast<size_t>(channels_));
  for (std::vector<float>& line : lines_) line.assign(static_cast<size_t>(delaySamples_) + 1, 0.0f);
  writePos_.assign(static_cast<size_t>(channels_), 0);
  on_ = mix > 0.001f && delaySamples_ > 8;
}

float Echo::tick(float x, int ch) {
  std::vector<float>& line = lines_[ch];
  const int n = static_cast<int>(line.size());
  const int p = writePos_[ch];
  int r = p - delaySamples_;
  if (r < 0) r += n;
  const float d = line[r];
  // The recirculating content stays bounded whatever the feedback.
  line[p] = std::clamp(x + feedback_ * d, -1.2f, 1.2f);
  writePos_[ch] = (p + 1) % n;
  return (1.0f - mix_) * x + mix_ * d;
}
