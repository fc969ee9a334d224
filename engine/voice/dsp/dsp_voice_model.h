#pragma once

#include <string>

#include "voice/dsp/dsp_chain.h"
#include "voice/voice_model.h"

// The effect voice: one of the named presets run through its own effect chain.
class DspVoiceModel : public VoiceModel {
 public:
  // Default chain and the name "original"; calls nothing else.
  DspVoiceModel() = default;

  // Applies the preset of that exact name; an unknown name fails with "unbekanntes Preset: <name>" and changes
  // nothing. Control thread; allocates.
  bool load(const std::string& name, std::string& err) override;

  // Runs the chain in place. Capture thread; allocates nothing.
  void process(float* interleaved, int frames) override;

  // Rebuilds the chain for this format and keeps its parameters. Control thread; allocates.
  void init(int channels, float sampleRate) override;

  // 1024 while pitch shifting is on after an init, else 0.
  int latencySamples() const override;

  std::string kind() const override;
  std::string current() const override;

  // The engine changes single parameters through chain.setParams.
  DspChain chain;

 private:
  std::string currentName_ = "original";
};
