#pragma once

// Ring modulator with one phase shared by every sample it is called for. Allocates nothing.
class RingMod {
 public:
  // freq in Hz, mix 0..1 wet share; restarts the phase. On only for freq > 0.01 and mix > 0.001.
  void set(float freq, float mix, float sampleRate);

  // One sample; advances the phase by one step.
  float tick(float x);

  // Off, with phase, increment and mix 0.
  void clear();

  bool on() const { return on_; }

 private:
  bool on_ = false;
  float phase_ = 0.0f;  // cycles, 0..1
  float inc_ = 0.0f;    // cycles per call
  float mix_ = 0.0f;
};
