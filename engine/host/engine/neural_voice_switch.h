#pragma once

#include <string>

#include "voice/dsp/dsp_chain.h"
#include "voice/neural/onnx_rvc_model.h"

class Engine;

// The model file that makes `name` a neural voice: modelDir + "/" + name + ".onnx" when an entry that is not a
// directory lies there. Empty for "original" and "bypass", for a name that is not a plain file name (it holds a slash,
// a backslash, ".." or a NUL byte) and when there is no such file. Main thread.
std::string neuralVoiceFile(const std::string& modelDir, const std::string& name);

// Builds a neural voice for the tested `file`, initialises it for the engine's format and loads exactly that file,
// all without the model lock, then swaps it in under the lock with `voice` = name and destroys the previous model
// after releasing it. On failure the new model is destroyed, model and `voice` stay, and err holds the load's German
// message. Main thread; takes seconds.
bool switchToNeuralVoice(Engine& engine, const std::string& name, const std::string& file, std::string& err);

// A parameter of a neural voice: "pitch" (semitones) becomes the voice's own pitch shift, every other name goes to
// the post chain. Main thread, under the model lock.
bool applyNeuralParam(OnnxRvcModel& model, DspChain& post, const std::string& name, double value, std::string& err);
