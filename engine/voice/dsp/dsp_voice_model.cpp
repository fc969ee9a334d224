/*
 * Connects preset names to the effect chain: load looks up a record and hands it over, and the
 * audio calls pass straight through.
 */
#include "voice/dsp/dsp_voice_model.h"

#include "voice/dsp/presets.h"

bool DspVoiceModel::load(const std::string& name, std::string& err) {
  bool found = false;
  const DspParams p = presetByName(name, found);
  if (!found) {
    err = "unbekanntes Preset: " + name;
    return false;
  }
  chain.setParams(p);
  // Names the last preset loaded; later changes made directly through chain.setParams do not alter
  // it.
  currentName_ = name;
  return true;
}

void DspVoiceModel::process(float* interleaved, int frames) {
  chain.process(interleaved, frames);
}

void DspVoiceModel::init(int channels, float sampleRate) {
  chain.init(channels, sampleRate);
}

int DspVoiceModel::latencySamples() const {
  return chain.latencySamples();
}

std::string DspVoiceModel::kind() const {
  return "dsp";
}

std::string DspVoiceModel::current() const {
  return currentName_;
}
