#pragma once

// The twelve numbers that drive one effect chain. A default record changes nothing.
struct DspParams {
  float pitchRatio = 1.0f;     // frequency factor; off while within 0.0001 of 1
  float formantDb = 0.0f;      // gain of the 3000 Hz high shelf in dB; off at magnitude 0.05 or less
  float ringFreqHz = 0.0f;     // ring-modulator frequency in Hz; off at 0.01 or less
  float ringMix = 0.0f;        // ring-modulator wet share 0..1; off at 0.001 or less
  float highpassHz = 0.0f;     // high-pass corner in Hz; off at 1 or less
  float lowpassHz = 0.0f;      // low-pass corner in Hz; off at 1 or less
  float drive = 0.0f;          // tanh saturation factor; off at 0.01 or less
  float echoMix = 0.0f;        // echo wet share 0..1; off at 0.001 or less
  float echoDelayMs = 280.0f;  // echo delay in ms
  float echoFeedback = 0.35f;  // echo feedback factor
  float reverbMix = 0.0f;      // reverb wet share 0..1; off at 0.001 or less
  float outputGain = 1.0f;     // linear gain after all effects

  friend bool operator==(const DspParams&, const DspParams&) = default;
};
