#pragma once

#include <vector>

// Small reverb per channel: four damped combs in parallel, then two allpasses in series.
// tick allocates nothing; set allocates the buffers.
class Reverb {
 public:
  // mix 0..1 wet share (more counts as 1). Rebuilds and empties every buffer for this format; on only for mix > 0.001.
  void set(float mix, int channels, float sampleRate);

  // One sample of channel ch (0..channels-1).
  float tick(float x, int ch);

  bool on() const { return on_; }

 private:
  struct Comb {
    std::vector<float> buf;
    int idx = 0;
    float store = 0.0f;  // state of the damping filter
    float feedback = 0.0f;
  };
  struct Allp {
    std::vector<float> buf;
    int idx = 0;
    float gain = 0.0f;
  };

  bool on_ = false;
  std::vector<std::vector<Comb>> combs_;
  std::vector<std::vector<Allp>> allpasses_;
  float mix_ = 0.0f;
  int channels_ = 2;
};
