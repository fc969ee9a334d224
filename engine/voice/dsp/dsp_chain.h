#pragma once

#include <vector>

#include "voice/dsp/biquad.h"
#include "voice/dsp/dsp_params.h"
#include "voice/dsp/echo.h"
#include "voice/dsp/pitch_shifter.h"
#include "voice/dsp/reverb.h"
#include "voice/dsp/ring_mod.h"

// The fixed effect chain over interleaved float blocks: pitch shift per block, then ring modulator, formant shelf,
// high-pass, low-pass, drive, echo, reverb, output gain and a ±1.5 limit per sample.
// No lock of its own: the owner serialises every call.
class DspChain {
 public:
  static constexpr int kMaxPitchFrames = 8192;  // longer blocks skip the pitch stage
  static constexpr int kShifterFrame = 1024;    // the pitch shifters' frame size, in samples
  // The delay the pitch stage adds while it shifts, in samples.
  static constexpr int kPitchDelaySamples = PitchShifter::delaySamples(kShifterFrame);

  // Default parameters, 2 channels, 48000 Hz, no shifters, every stage off.
  DspChain() = default;

  // Adopts the format, rebuilds the per-channel parts and re-applies the held parameters.
  // Control thread; allocates. channels >= 1, sampleRate > 0.
  void init(int channels, float sampleRate);

  // Applies the record: rebuilds every stage, silences filters, echo and reverb, restarts the ring oscillator, and
  // resets the shifters when the pitch ratio counts as 1. Control thread; allocates.
  void setParams(const DspParams& p);

  // The parameters last applied.
  const DspParams& params() const { return params_; }

  // The sample rate of the last init, 48000 before it.
  float sampleRate() const { return sampleRate_; }

  // Transforms `frames` interleaved frames in place. Capture thread; allocates nothing, never waits.
  // Only after init.
  void process(float* buf, int frames);

  // As process, without the final limit: what the stages produce, so a test can see a stage's NaN or runaway that the
  // limit would hide.
  void processStages(float* buf, int frames);

  // kPitchDelaySamples while pitch shifting is on, else 0.
  int latencySamples() const;

  // Restarts every shifter, filter and the ring modulator, then re-applies the parameters. Control thread.
  void reset();

 private:
  template <bool kLimit>
  void run(float* buf, int frames);

  DspParams params_;
  int channels_ = 2;
  float sampleRate_ = 48000.0f;
  std::vector<PitchShifter> shifters_;
  std::vector<float> scratchIn_;
  std::vector<float> scratchOut_;
  RingMod ring_;
  Biquad shelf_;
  Biquad highpass_;
  Biquad lowpass_;
  Echo echo_;
  Reverb reverb_;
};
