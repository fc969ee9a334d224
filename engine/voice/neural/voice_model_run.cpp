/*
 * Wraps the inputs of one voice run as six tensors and passes them to ortRun with their positions
 * in the model. The tensors only point at the caller's vectors and at locals, which stay alive
 * until the call returns.
 */
#include "voice/neural/voice_model_run.h"

#include <algorithm>

#include "voice/neural/ort_run.h"

bool voiceModelRun(OrtSessionImpl& voice, const std::vector<float>& phone, const std::vector<int64_t>& pitch,
                   const std::vector<float>& pitchf, const std::vector<float>& noise, std::vector<float>& out,
                   std::vector<int64_t>& shape, std::string& err) {
  const size_t frames = pitch.size();
  const auto t = static_cast<int64_t>(frames);
  const int64_t lengths = t;
  const int64_t sid = 0;
  const int64_t phoneShape[] = {1, t, kVoiceContentDim};
  const int64_t oneShape[] = {1};
  const int64_t frameShape[] = {1, t};
  const int64_t noiseShape[] = {1, kVoiceNoiseChannels, t};
  const TensorIn inputs[] = {
      {phone.data(), phoneShape, 3, phone.size(), 1},
      {&lengths, oneShape, 1, 1, 7},
      {pitch.data(), frameShape, 2, frames, 7},
      {pitchf.data(), frameShape, 2, frames, 1},
      {&sid, oneShape, 1, 1, 7},
      {noise.data(), noiseShape, 3, noise.size(), 1},
  };
  std::vector<int> index;
  for (const char* name : kVoiceModelInputs) {
    const auto& names = voice.inputNames;
    // Models may list their inputs in any order, so each is found by name. A missing name would
    // give the list's size as index; loadVoice rules that out beforehand.
    index.push_back(static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin()));
  }
  return ortRun(voice, inputs, 6, index, 0, out, shape, err);
}
