// Neural voices in the engine object's voice switch and parameters, on stand-in models (not real voices).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/engine/engine.h"
#include "voice/dsp/dsp_voice_model.h"
#include "voice/neural/onnx_rvc_model.h"

namespace {

namespace fs = std::filesystem;
const std::string kModels = ZP_STAND_IN_MODEL_DIR;

// A model folder with stand-in voices; the base models come from the stand-in base folder.
class EngineNeuralVoice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    root_ = fs::temp_directory_path() / ("zp-engine-neural-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "stimmen" / "unter");
    dir_ = (root_ / "stimmen").string();
    ::setenv("ZP_BASE_MODEL_DIR", (kModels + "/base").c_str(), 1);
    // voice() writes below dir_ and creates no folders, so dir_ must be set and "unter" must exist
    // before this loop copies "unter/tief".
    for (const char* name : {"stimme", "roboter", "original", "unter/tief"}) voice("voice_sine", name);
    voice("voice_fixed123", "kaputt");
    // This file lands in root_, one level above the model folder, so TearDown still removes it.
    voice("voice_sine", "../draussen");
    // A folder bearing a model file's name: a mere check that the path exists would accept "zwerg"
    // as a voice.
    fs::create_directory(root_ / "stimmen" / "zwerg.onnx");
    engine_.modelDir = dir_;
  }
  void TearDown() override {
    ::unsetenv("ZP_BASE_MODEL_DIR");
    fs::remove_all(root_);
  }
  // copy_file without options fails when the target exists, so each name can be used only once per
  // test.
  void voice(const char* standIn, const std::string& name) {
    fs::copy_file(kModels + "/voices/" + standIn + ".onnx", dir_ + "/" + name + ".onnx");
  }
  // Switches the voice with stderr captured and dropped, which keeps the output of model loading
  // out of the test log. The result is held in a variable because the capture must end before a
  // caller's assertion can leave the test.
  bool set(const std::string& name, std::string& err) {
    testing::internal::CaptureStderr();
    const bool ok = engine_.setVoice(name, err);
    testing::internal::GetCapturedStderr();
    return ok;
  }
  // Null while an effect model is active, so the tests dereference it only after a switch to
  // "stimme" has succeeded.
  OnnxRvcModel* neural() { return dynamic_cast<OnnxRvcModel*>(engine_.model.get()); }

  fs::path root_;
  std::string dir_;
  Engine engine_;
};

TEST_F(EngineNeuralVoice, ModelFileSelectsTheNeuralVoice) {
  struct Case {
    std::string name;
    std::string kind;
    std::string current;  // the model's file or preset
  };
  const Case cases[] = {
      {"stimme", "rvc-onnx", "/stimme.onnx"},
      {"roboter", "rvc-onnx", "/roboter.onnx"},  // the file wins over the preset
      {"original", "dsp", "original"},           // never a file
      {"bypass", "dsp", "bypass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    ASSERT_TRUE(set(c.name, err)) << err;
    EXPECT_EQ(engine_.voice, c.name);
    EXPECT_EQ(engine_.model->kind(), c.kind);
    // An effect model reports the bare preset name, a neural one the full path: "stimme" gives
    // dir_ + "/stimme.onnx".
    EXPECT_EQ(engine_.model->current(), c.kind == "dsp" ? c.current : dir_ + c.current);
  }
}

TEST_F(EngineNeuralVoice, NamesThatAreNoVoice) {
  std::string err;
  ASSERT_TRUE(set("stimme", err)) << err;
  // Every refused name must leave this very object in place; an equal model loaded anew would
  // normally show up as another address.
  const VoiceModel* before = engine_.model.get();
  // The explicit length 12 keeps the zero byte after the 11 characters of "stimme.onnx"; without
  // it the string would end before that byte and merely repeat the second entry.
  const std::string names[] = {
      "zwerg",                                                // a directory "zwerg.onnx"
      "stimme.onnx",                                          // tested as "stimme.onnx.onnx"
      "unter/tief",                                           // a file in a folder below
      "../draussen",                                          // a file beside the model folder
      "unter\\tief", "..", std::string("stimme.onnx\0", 12),  // would test "stimme.onnx" and name another voice
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(set(name, err));
    EXPECT_EQ(err, "unbekannte Stimme: " + name + " (weder RVC-Modell noch DSP-Preset)");
    EXPECT_EQ(engine_.model.get(), before);
    EXPECT_EQ(engine_.voice, "stimme");
  }
}

TEST_F(EngineNeuralVoice, FailingModelKeepsTheVoice) {
  std::string err;
  // The failed switch is tried from an effect model and from a neural one, since either must
  // survive it.
  for (const char* previous : {"echo", "stimme"}) {
    SCOPED_TRACE(previous);
    ASSERT_TRUE(set(previous, err)) << err;
    const VoiceModel* before = engine_.model.get();
    EXPECT_FALSE(set("kaputt", err));
    EXPECT_EQ(err,
              "Voice-Modell akzeptiert keines der getesteten T (Export wahrscheinlich mit fixer Sequenzlänge getraced "
              "— Re-Export nötig)");
    EXPECT_EQ(engine_.model.get(), before);
    EXPECT_EQ(engine_.voice, previous);
  }
}

TEST_F(EngineNeuralVoice, ParametersOfANeuralVoice) {
  std::string err;
  ASSERT_TRUE(set("stimme", err)) << err;
  // A copy taken before any change, so the check after "pitch" can tell that the post chain's own
  // ratio did not move.
  const DspParams post = engine_.post.params();
  ASSERT_TRUE(engine_.setParam("pitch", 12, err)) << err;
  EXPECT_EQ(neural()->pitchSemitones, 12.0f);
  // Twelve semitones are one octave, and 2^(12/12) = 2.
  EXPECT_FLOAT_EQ(neural()->conv.f0Factor.load(), 2.0f);
  EXPECT_EQ(engine_.post.params().pitchRatio, post.pitchRatio);
  // With a neural voice "pitch" goes to the model, while "pitch_ratio" goes to the post chain
  // behind it.
  ASSERT_TRUE(engine_.setParam("pitch_ratio", 2, err)) << err;
  EXPECT_EQ(engine_.post.params().pitchRatio, 2.0f);
  ASSERT_TRUE(engine_.setParam("echo", 0.3, err)) << err;
  EXPECT_FLOAT_EQ(engine_.post.params().echoMix, 0.3f);
  EXPECT_FALSE(engine_.setParam("volume", 1, err));
  EXPECT_EQ(err, "unbekannter Parameter: volume");
  ASSERT_TRUE(engine_.setParam("gain", 5, err));
  EXPECT_EQ(engine_.gain.load(), 2.0f);

  // The post chain lasts across voice switches; a switch to a preset leaves the neural voice.
  ASSERT_TRUE(set("echo", err)) << err;
  EXPECT_NE(dynamic_cast<DspVoiceModel*>(engine_.model.get()), nullptr);
  EXPECT_EQ(engine_.post.params().pitchRatio, 2.0f);
  ASSERT_TRUE(set("stimme", err)) << err;
  EXPECT_EQ(engine_.post.params().pitchRatio, 2.0f);
  // The 12 semitones set earlier belonged to the model that "echo" replaced; the newly loaded one
  // starts at 0, unlike the post chain's ratio, which stays 2.
  EXPECT_EQ(neural()->pitchSemitones, 0.0f);
}

}  // namespace
