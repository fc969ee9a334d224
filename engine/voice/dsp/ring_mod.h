#pragma once

// Ring modulator with one phase for every channel, advanced once per frame. Allocates nothing.
class RingMod {
 public:
  // freq in Hz, mix 0..1 wet share; restarts the phase. On only for freq > 0.01, mix > 0.001 and a finite step.
  void set(float freq, float mix, float sampleRate);

  // The modulator of the next frame, sin(2π·phase); advances the phase by one step.
  float nextFrame();

  // One sample of a frame whose modulator is `s`: (1 - mix)·x + mix·s·x.
  float tick(float x, float s) const { return (1.0f - mix_) * x + mix_ * s * x; }

  // Off, with phase, increment and mix 0.
  void clear();

  bool on() const { return on_; }

 private:
  bool on_ = false;
  float phase_ = 0.0f;  // cycles, 0..1
  float inc_ = 0.0f;    // cycles per frame
  float mix_ = 0.0f;
};
