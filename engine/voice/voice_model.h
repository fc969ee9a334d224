#pragma once

#include <string>

// One voice transformation; the engine holds exactly one at a time and serialises all calls under its model lock.
class VoiceModel {
 public:
  virtual ~VoiceModel() = default;

  // Makes the named voice current. On failure returns false with a German message in err and changes nothing.
  // Control thread; may allocate.
  virtual bool load(const std::string& name, std::string& err) = 0;

  // Transforms `frames` interleaved frames in place, in the format of the last init.
  // Capture thread; never waits.
  virtual void process(float* interleaved, int frames) = 0;

  // Prepares the per-channel state for this format and keeps the loaded voice. Control thread; allocates.
  virtual void init(int channels, float sampleRate) = 0;

  // Delay the model adds, in samples of the device rate.
  virtual int latencySamples() const = 0;

  // "dsp" or "rvc-onnx".
  virtual std::string kind() const = 0;

  // The preset name or the model file path.
  virtual std::string current() const = 0;
};
