#pragma once

#include <vector>

// Feedback echo with one delay line per channel. tick allocates nothing; set allocates the lines.
class Echo {
 public:
  // mix 0..1 wet share (more counts as 1), delay in ms, feedback factor. Empties every line; on only for
  // mix > 0.001 and a delay of more than 8 samples.
  void set(float mix, float delayMs, float feedback, int channels, float sampleRate);

  // One sample of channel ch (0..channels-1).
  float tick(float x, int ch);

  bool on() const { return on_; }

 private:
  bool on_ = false;
  std::vector<std::vector<float>> lines_;
  std::vector<int> writePos_;
  int delaySamples_ = 0;
  float mix_ = 0.0f;
  float feedback_ = 0.0f;
  int channels_ = 2;
};
