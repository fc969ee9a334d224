#include "host/engine/neural_voice_switch.h"

#include <memory>
#include <mutex>

#include "host/engine/engine.h"
#include "voice/neural/file_attributes.h"

std::string neuralVoiceFile(const std::string& modelDir, const std::string& name) {
  if (name == "original" || name == "bypass") return "";
  // Such a name could reach a file outside the model folder, or stat a shorter path than the one loaded.
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || name.find("..") != std::string::npos) {
    return "";
  }
  const std::string file = modelDir + "/" + name + ".onnx";
  return existsAndNotDirectory(file) ? file : "";
}

bool switchToNeuralVoice(Engine& engine, const std::string& name, const std::string& file, std::string& err) {
  auto next = std::make_unique<OnnxRvcModel>();
  next->modelDir = engine.modelDir;
  next->init(engine.channels, static_cast<float>(engine.sampleRate));
  // The file holds a slash, so the model loads it as it stands.
  if (!next->load(file, err)) return false;
  std::unique_ptr<VoiceModel> previous = std::move(next);
  {
    std::lock_guard lock(engine.modelMtx);
    engine.model.swap(previous);
    engine.voice = name;
  }
  return true;
}

bool applyNeuralParam(OnnxRvcModel& model, DspChain& post, const std::string& name, double value, std::string& err) {
  if (name == "pitch") {
    model.setPitchSemitones(static_cast<float>(value));
    return true;
  }
  return applyDspParam(post, name, value, err);
}
