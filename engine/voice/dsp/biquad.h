#pragma once

#include <vector>

// Second-order filter (high-pass, low-pass, high shelf) with state for each channel of the stream.
// tick allocates nothing; setChannels allocates.
class Biquad {
 public:
  enum Type { HighPass = 0, LowPass = 1, HighShelf = 2 };

  // Holds zeroed state for channels 0..channels-1; allocates when the count grows.
  void setChannels(int channels);

  // Designs the filter (freq in Hz, at most 0.45 × sampleRate, higher corners taken as that; q for the passes, gainDb
  // for the shelf), turns it on and zeroes the state. Any type other than HighPass and LowPass designs the shelf.
  void set(Type type, float freq, float q, float gainDb, float sampleRate);

  // One sample of channel ch (0..channels-1), transposed direct form II.
  float tick(float x, int ch);

  // Zeroes the state of every channel.
  void reset();

  bool on() const { return on_; }
  void turnOff() { on_ = false; }

 private:
  bool on_ = false;
  float b0_ = 1.0f;
  float b1_ = 0.0f;
  float b2_ = 0.0f;
  float a1_ = 0.0f;
  float a2_ = 0.0f;
  std::vector<float> z1_;
  std::vector<float> z2_;
};
