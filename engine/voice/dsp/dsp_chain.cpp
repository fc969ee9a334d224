/*
 * Turns one parameter record into running effect stages and pushes interleaved audio through them
 * in place. init must come before any audio, and both it and reset end in setParams, which
 * rebuilds the stages from the held record. The pitch stage takes a whole block, one channel after
 * the other; the later stages run sample by sample on state kept per channel. A single template
 * loop serves both the limited and the unlimited entry point.
 */
#include "voice/dsp/dsp_chain.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kShifterOverlap = 8;
// The shelf's coefficients and its output grow with 10^(dB/20); from about 750 dB on they overflow float into NaN.
constexpr float kMaxShelfDb = 300.0f;

// Negated so that a NaN ratio counts as active; the shifter then runs it as 0.02. The threshold
// matches the one in PitchShifter::process, so a ratio such as 1.00005 skips a pointless copy.
bool pitchActive(float ratio) {
  return !(std::fabs(ratio - 1.0f) < 0.0001f);
}
}  // namespace

void DspChain::init(int channels, float sampleRate) {
  channels_ = channels;
  sampleRate_ = sampleRate;
  shifters_.clear();
  shifters_.reserve(static_cast<size_t>(channels));
  for (int c = 0; c < channels; c++) shifters_.emplace_back(kShifterFrame, kShifterOverlap, sampleRate);
  scratchIn_.assign(kMaxPitchFrames, 0.0f);
  scratchOut_.assign(kMaxPitchFrames, 0.0f);
  // Comes last because the stages take buffer sizes and coefficients from the channels_ and
  // sampleRate_ stored above.
  setParams(params_);
}

void DspChain::setParams(const DspParams& p) {
  params_ = p;
  ring_.set(p.ringFreqHz, p.ringMix, sampleRate_);
  // Filter state is sized by the channel count, so devices with many channels stay in bounds.
  shelf_.setChannels(channels_);
  highpass_.setChannels(channels_);
  lowpass_.setChannels(channels_);
  if (std::fabs(p.formantDb) > 0.05f) {
    shelf_.set(Biquad::HighShelf, 3000.0f, 0.707f, std::clamp(p.formantDb, -kMaxShelfDb, kMaxShelfDb), sampleRate_);
  } else {
    shelf_.turnOff();
  }
  if (p.highpassHz > 1.0f) {
    highpass_.set(Biquad::HighPass, p.highpassHz, 0.707f, 0.0f, sampleRate_);
  } else {
    highpass_.turnOff();
  }
  if (p.lowpassHz > 1.0f) {
    lowpass_.set(Biquad::LowPass, p.lowpassHz, 0.707f, 0.0f, sampleRate_);
  } else {
    lowpass_.turnOff();
  }
  echo_.set(p.echoMix, p.echoDelayMs, p.echoFeedback, channels_, sampleRate_);
  reverb_.set(p.reverbMix, channels_, sampleRate_);
  // An active ratio keeps the queues, so going from 1.2 to 1.3 does not interrupt the stream. At
  // ratio 1 they are emptied, or old audio would come out once shifting resumes.
  if (!pitchActive(p.pitchRatio)) {
    for (PitchShifter& shifter : shifters_) shifter.reset();
  }
}

void DspChain::process(float* buf, int frames) {
  run<true>(buf, frames);
}

void DspChain::processStages(float* buf, int frames) {
  run<false>(buf, frames);
}

template <bool kLimit>
void DspChain::run(float* buf, int frames) {
  const DspParams& p = params_;
  if (pitchActive(p.pitchRatio) && frames <= kMaxPitchFrames && !shifters_.empty()) {
    for (int c = 0; c < channels_; c++) {
      for (int f = 0; f < frames; f++) scratchIn_[f] = buf[f * channels_ + c];
      // Needs separate input and output buffers: while shifting, the shifter must not work in
      // place.
      shifters_[c].process(p.pitchRatio, scratchIn_.data(), scratchOut_.data(), frames);
      for (int f = 0; f < frames; f++) buf[f * channels_ + c] = scratchOut_[f];
    }
  }

  const bool driveOn = p.drive > 0.01f;
  for (int f = 0; f < frames; f++) {
    float* frame = buf + f * channels_;
    // Every channel of a frame sees the same modulator, so the ring runs at its own frequency on any device.
    const float ring = ring_.on() ? ring_.nextFrame() : 0.0f;
    for (int c = 0; c < channels_; c++) {
      float x = frame[c];
      if (ring_.on()) x = ring_.tick(x, ring);
      if (shelf_.on()) x = shelf_.tick(x, c);
      if (highpass_.on()) x = highpass_.tick(x, c);
      if (lowpass_.on()) x = lowpass_.tick(x, c);
      if (driveOn) x = std::tanh(p.drive * x);
      if (echo_.on()) x = echo_.tick(x, c);
      if (reverb_.on()) x = reverb_.tick(x, c);
      x *= p.outputGain;
      // Infinities end at ±1.5; NaN fails both comparisons and so reaches the last test.
      if constexpr (kLimit) {
        // NaN from extreme parameters becomes silence, never reaching a device.
        if (x > 1.5f) {
          x = 1.5f;
        } else if (x < -1.5f) {
          x = -1.5f;
        } else if (std::isnan(x)) {
          x = 0.0f;
        }
      }
      frame[c] = x;
    }
  }
}

int DspChain::latencySamples() const {
  if (!pitchActive(params_.pitchRatio) || shifters_.empty()) return 0;
  return kPitchDelaySamples;
}

void DspChain::reset() {
  for (PitchShifter& shifter : shifters_) shifter.reset();
  shelf_.reset();
  highpass_.reset();
  lowpass_.reset();
  ring_.clear();
  // Turns the ring back on after clear wiped its settings, and empties echo and reverb through
  // their set.
  setParams(params_);
}
