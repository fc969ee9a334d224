#include <algorithm>
#include <cmath>

#include "host/engine/engine.h"
#include "host/engine/neural_voice_switch.h"
#include "voice/dsp/dsp_voice_model.h"
#include "voice/dsp/pitch_shifter.h"
#include "voice/dsp/presets.h"

bool Engine::setVoice(const std::string& name, std::string& err) {
  const std::string file = neuralVoiceFile(modelDir, name);
  if (!file.empty()) return switchToNeuralVoice(*this, name, file, err);
  return switchToPreset(name, err);
}

bool Engine::switchToPreset(const std::string& name, std::string& err) {
  bool found = false;
  presetByName(name, found);
  if (!found) {
    err = "unbekannte Stimme: " + name + " (weder RVC-Modell noch DSP-Preset)";
    return false;
  }
  if (!dynamic_cast<DspVoiceModel*>(model.get())) {
    // The neural model's destructor waits for its worker's conversion and frees the runtime session: that must not
    // happen under the lock, which the capture thread takes for every block.
    std::unique_ptr<VoiceModel> previous = std::make_unique<DspVoiceModel>();
    previous->init(channels, static_cast<float>(sampleRate));
    const bool ok = previous->load(name, err);
    {
      std::lock_guard lock(modelMtx);
      model.swap(previous);
      if (ok) voice = name;
    }
    return ok;
  }
  std::lock_guard lock(modelMtx);
  model->init(channels, static_cast<float>(sampleRate));
  const bool ok = model->load(name, err);
  if (ok) voice = name;
  return ok;
}

bool Engine::setParam(const std::string& name, double value, std::string& err) {
  std::lock_guard lock(modelMtx);
  if (name == "gain") {
    gain.store(static_cast<float>(std::min(std::max(value, 0.0), 2.0)));
    return true;
  }
  if (!model) {
    err = "kein Modell aktiv";
    return false;
  }
  // An infinite shift (1e999 parses as one) would poison either kind of voice, the neural one's pitch included.
  if (name == "pitch" && !std::isfinite(static_cast<float>(value))) {
    err = "ungültiger Wert für Parameter: pitch";
    return false;
  }
  if (auto* dsp = dynamic_cast<DspVoiceModel*>(model.get())) return applyDspParam(dsp->chain, name, value, err);
  if (auto* rvc = dynamic_cast<OnnxRvcModel*>(model.get())) return applyNeuralParam(*rvc, post, name, value, err);
  err = "kein Modell aktiv";
  return false;
}

bool applyDspParam(DspChain& chain, const std::string& name, double value, std::string& err) {
  DspParams p = chain.params();
  const float v = static_cast<float>(value);
  float* changed[2] = {nullptr, nullptr};
  if (name == "pitch") {
    p.pitchRatio = static_cast<float>(std::pow(2.0, value / 12.0));
    changed[0] = &p.pitchRatio;
  } else if (name == "pitch_ratio") {
    p.pitchRatio = v;
    changed[0] = &p.pitchRatio;
  } else if (name == "formant") {
    p.formantDb = v;
    changed[0] = &p.formantDb;
  } else if (name == "ringmod") {
    p.ringFreqHz = v;
    p.ringMix = value > 0.01 ? 0.85f : 0.0f;
    changed[0] = &p.ringFreqHz;
  } else if (name == "drive") {
    p.drive = v;
    changed[0] = &p.drive;
  } else if (name == "echo") {
    p.echoMix = v;
    changed[0] = &p.echoMix;
  } else if (name == "reverb") {
    p.reverbMix = v;
    changed[0] = &p.reverbMix;
  } else if (name == "bandpass") {
    if (value < 100.0) {
      p.highpassHz = 0.0f;
      p.lowpassHz = 0.0f;
    } else {
      const double c = std::min(value, 8000.0);
      p.highpassHz = static_cast<float>(0.4 * c);
      p.lowpassHz = static_cast<float>(std::min(std::max(2.5 * c, 400.0), 16000.0));
    }
    changed[0] = &p.highpassHz;
    changed[1] = &p.lowpassHz;
  } else {
    err = "unbekannter Parameter: " + name;
    return false;
  }
  // An infinite value (1e999 parses as one) or a float overflow would poison the whole chain.
  for (float* field : changed) {
    if (!std::isfinite(value) || (field && !std::isfinite(*field))) {
      err = "ungültiger Wert für Parameter: " + name;
      return false;
    }
  }
  // A finite ratio can still overflow once the shifter multiplies a bin frequency by it.
  if (changed[0] == &p.pitchRatio && !PitchShifter::ratioFits(p.pitchRatio, chain.sampleRate())) {
    err = "ungültiger Wert für Parameter: " + name;
    return false;
  }
  chain.setParams(p);
  return true;
}
