// Voice switching and parameters of the engine object.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "host/engine/engine.h"
#include "voice/dsp/dsp_voice_model.h"
#include "voice/dsp/presets.h"
#include "voice/neural/onnx_rvc_model.h"

namespace {
// Returns a copy, so a result kept from before a call can be compared with the state after it. The
// cast to a reference throws std::bad_cast when the active model is no effect model, which fails
// the test instead of reading a wrong object.
DspParams chainParams(const Engine& engine) {
  return dynamic_cast<const DspVoiceModel&>(*engine.model).chain.params();
}

// A voice model of neither known kind.
class ForeignModel : public VoiceModel {
 public:
  bool load(const std::string&, std::string&) override { return true; }
  void process(float*, int) override {}
  void init(int, float) override {}
  int latencySamples() const override { return 0; }
  std::string kind() const override { return "fremd"; }
  std::string current() const override { return "fremd"; }
};
}  // namespace

TEST(EngineVoice, PresetSwitchReusesTheEffectModel) {
  Engine engine;
  // The address identifies the model object: the preset switch must change the parameters inside
  // it, not put another object in its place.
  const VoiceModel* first = engine.model.get();
  std::string err;
  ASSERT_TRUE(engine.setVoice("roboter", err)) << err;
  EXPECT_EQ(engine.model.get(), first);
  EXPECT_EQ(engine.voice, "roboter");
  bool found = false;
  EXPECT_EQ(chainParams(engine), presetByName("roboter", found));

  // A later ringmod changes only the two ring-modulator fields.
  ASSERT_TRUE(engine.setParam("ringmod", 30, err));
  // Starts again from the untouched preset and changes two fields, so the comparison of the whole
  // struct also catches any other field that ringmod might alter.
  DspParams expected = presetByName("roboter", found);
  expected.ringFreqHz = 30;
  expected.ringMix = 0.85f;
  EXPECT_EQ(chainParams(engine), expected);
}

TEST(EngineVoice, UnknownVoiceChangesNothing) {
  Engine engine;
  std::string err;
  ASSERT_TRUE(engine.setVoice("echo", err));
  // Differs from the preset "roboter" only in its capital letter, so this also pins that voice
  // names are case-sensitive.
  EXPECT_FALSE(engine.setVoice("Roboter", err));
  EXPECT_EQ(err, "unbekannte Stimme: Roboter (weder RVC-Modell noch DSP-Preset)");
  EXPECT_EQ(engine.voice, "echo");
  EXPECT_EQ(engine.model->current(), "echo");
}

TEST(EngineVoice, GainIsLimitedToZeroToTwo) {
  Engine engine;
  std::string err;
  const double inf = std::numeric_limits<double>::infinity();
  // Infinite gains are limited like any other value and reported as success, whereas the other
  // parameters refuse them. The first pair spells out its type because the compiler cannot deduce
  // one from the bare braces that follow.
  for (auto [value, stored] : {std::pair{-1.0, 0.0f}, {5.0, 2.0f}, {0.5, 0.5f}, {inf, 2.0f}, {-inf, 0.0f}}) {
    ASSERT_TRUE(engine.setParam("gain", value, err));
    EXPECT_EQ(engine.gain.load(), stored) << value;
  }
}

TEST(EngineVoice, WithoutAKnownModelOnlyGainIsSet) {
  // The first pass leaves the engine with no model at all, the second with one that is neither an
  // effect model nor a neural one; both must give the same error.
  for (const bool foreign : {false, true}) {
    Engine engine;
    engine.model.reset();
    if (foreign) engine.model = std::make_unique<ForeignModel>();
    std::string err;
    // "drive" with 2 is accepted by an effect model, so the refusal here comes from the model and
    // not from the name or value.
    EXPECT_FALSE(engine.setParam("drive", 2, err)) << foreign;
    EXPECT_EQ(err, "kein Modell aktiv");
    ASSERT_TRUE(engine.setParam("gain", 1.5, err));
    EXPECT_EQ(engine.gain.load(), 1.5f);
    // A preset switch replaces a model of another kind by an effect model.
    if (foreign) {
      ASSERT_TRUE(engine.setVoice("roboter", err)) << err;
      EXPECT_NE(dynamic_cast<DspVoiceModel*>(engine.model.get()), nullptr);
      EXPECT_EQ(engine.voice, "roboter");
    }
  }
}

TEST(EngineVoice, ParameterTable) {
  struct Case {
    const char* name;
    double value;
    // A pointer to the member that the parameter should set; second is null for parameters that
    // set just one field.
    float DspParams::*field;
    float expected;
    float DspParams::*second;
    float secondExpected;
  };
  // Pitch is in semitones, so -12 gives 2^(-12/12) = 0.5. A bandpass of 1000 puts the edges at 0.4
  // and 2.5 times the value, 400 and 2500. At 100 the upper edge is 400 instead of 250, and at
  // 20000 the edges stop at 3200 and 16000 instead of 8000 and 50000. At 99 both filters are 0. A
  // ringmod of 0.005 keeps its frequency but gets mix 0.
  const Case cases[] = {
      {"pitch", 12, &DspParams::pitchRatio, 2.0f, nullptr, 0},
      {"pitch", -12, &DspParams::pitchRatio, 0.5f, nullptr, 0},
      {"pitch_ratio", 1.5, &DspParams::pitchRatio, 1.5f, nullptr, 0},
      {"formant", -3, &DspParams::formantDb, -3.0f, nullptr, 0},
      {"ringmod", 0.005, &DspParams::ringFreqHz, 0.005f, &DspParams::ringMix, 0.0f},
      {"ringmod", 30, &DspParams::ringFreqHz, 30.0f, &DspParams::ringMix, 0.85f},
      {"drive", 2, &DspParams::drive, 2.0f, nullptr, 0},
      {"echo", 0.3, &DspParams::echoMix, 0.3f, nullptr, 0},
      {"reverb", 0.2, &DspParams::reverbMix, 0.2f, nullptr, 0},
      {"bandpass", 99, &DspParams::highpassHz, 0.0f, &DspParams::lowpassHz, 0.0f},
      {"bandpass", 100, &DspParams::highpassHz, 40.0f, &DspParams::lowpassHz, 400.0f},
      {"bandpass", 1000, &DspParams::highpassHz, 400.0f, &DspParams::lowpassHz, 2500.0f},
      {"bandpass", 20000, &DspParams::highpassHz, 3200.0f, &DspParams::lowpassHz, 16000.0f},
  };
  for (const Case& c : cases) {
    // A new engine for each row, so no row sees the parameters that an earlier one set.
    Engine engine;
    std::string err;
    ASSERT_TRUE(engine.setVoice("funk", err));
    bool found = false;
    // Expected values start from the same preset the engine has just loaded; a parameter that
    // touched more than its listed fields would therefore fail the comparison.
    DspParams expected = presetByName("funk", found);
    expected.*c.field = c.expected;
    if (c.second) expected.*c.second = c.secondExpected;
    ASSERT_TRUE(engine.setParam(c.name, c.value, err)) << c.name;
    EXPECT_EQ(chainParams(engine), expected) << c.name << " " << c.value;
  }
}

TEST(EngineVoice, RejectedParametersLeaveTheChain) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double value;
    const char* error;
  };
  // The name is checked before the value: "volume" with infinity is reported as unknown, not as
  // invalid. 1e300 is finite as a double but far beyond the range of the float field it is meant
  // for.
  const Case cases[] = {
      {"volume", 1, "unbekannter Parameter: volume"},
      {"", 1, "unbekannter Parameter: "},
      {"volume", inf, "unbekannter Parameter: volume"},
      {"pitch", inf, "ungültiger Wert für Parameter: pitch"},
      {"pitch", 1e6, "ungültiger Wert für Parameter: pitch"},  // 2^(1e6/12) overflows
      {"pitch_ratio", 1e300, "ungültiger Wert für Parameter: pitch_ratio"},
      {"bandpass", inf, "ungültiger Wert für Parameter: bandpass"},
      {"bandpass", -inf, "ungültiger Wert für Parameter: bandpass"},
      {"ringmod", -inf, "ungültiger Wert für Parameter: ringmod"},
      {"reverb", inf, "ungültiger Wert für Parameter: reverb"},
  };
  for (const Case& c : cases) {
    Engine engine;
    std::string err;
    ASSERT_TRUE(engine.setVoice("alien", err));
    // Taken after the voice switch, which itself replaces the parameters.
    const DspParams before = chainParams(engine);
    EXPECT_FALSE(engine.setParam(c.name, c.value, err)) << c.name;
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(chainParams(engine), before) << c.name;
  }
}

TEST(EngineVoice, InfinitePitchIsRefusedForANeuralVoice) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zp-engine-voice-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(std::string(ZP_STAND_IN_MODEL_DIR) + "/voices/voice_sine.onnx", dir / "stimme.onnx");
  // Must be set before setVoice, because loading a neural voice needs the base models from this
  // folder.
  setenv("ZP_BASE_MODEL_DIR", (std::string(ZP_STAND_IN_MODEL_DIR) + "/base").c_str(), 1);
  {
    // The inner block destroys the engine, and with it the loaded model, before the variable is
    // unset and the model folder is deleted.
    Engine engine;
    engine.modelDir = dir.string();
    std::string err;
    testing::internal::CaptureStderr();
    // The result is asserted only after the capture has ended; a failing ASSERT leaves the test at
    // once and would otherwise leave stderr captured.
    const bool loaded = engine.setVoice("stimme", err);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << err;
    ASSERT_NE(dynamic_cast<OnnxRvcModel*>(engine.model.get()), nullptr);
    // The second value is finite, yet its ratio 2^(-1e300/12) underflows to 0, so a check for
    // infinite input alone would let it through.
    for (const double value : {std::numeric_limits<double>::infinity(), -1e300}) {
      EXPECT_FALSE(engine.setParam("pitch", value, err));
      EXPECT_EQ(err, "ungültiger Wert für Parameter: pitch");
    }
    // An ordinary value still works after the two refusals, so they concern the value and leave
    // the parameter usable.
    EXPECT_TRUE(engine.setParam("pitch", 12, err));
  }
  unsetenv("ZP_BASE_MODEL_DIR");
  fs::remove_all(dir);
}
