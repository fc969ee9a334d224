// A neural voice in the running engine program on the private PulseAudio test server whose devices all run at
// 44100 Hz, with stand-in models (the stand-in voice turns any input into a sine at the pitch the stand-in pitch model
// reports; it is no real voice).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cable_listening.h"
#include "support/engine_process.h"
#include "support/pulse_test_server.h"
#include "support/stand_in_voice.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using zptest::kKeepsRealTime;
using zptest::kStandInHz;

constexpr int kRate = 44100;
const std::string kModels = ZP_STAND_IN_MODEL_DIR;

TEST(NeuralVoiceAt44kHz, TheCableCarriesTheConvertedPitch) {
  if (zptest::testServer().empty()) GTEST_SKIP() << "PULSE_SERVER names no private test server";
  const zptest::TempDir dir;
  fs::copy_file(kModels + "/voices/voice_sine.onnx", dir.file("stimme.onnx"));

  EngineProcess engine(
      enginePath(), {{"ZP_MODEL_DIR", dir.path()}, {"ZP_BASE_MODEL_DIR", kModels + "/base"}, {"ZP_RVC_CHUNK_MS", ""}});
  ASSERT_EQ(engine.request("{\"cmd\":\"start\"}"), "{\"ok\":true,\"cableActive\":true}");
  std::string status = engine.request("{\"cmd\":\"status\"}");
  ASSERT_NE(status.find("\"sampleRate\":44100,"), std::string::npos) << status;
  // A 220 Hz tone into the test microphone for the whole test; unchanged, the cable would carry it.
  zptest::Playback tone("zp_mic_feed", zptest::sineTone(220, 0.5, 120.0, kRate), kRate);
  ASSERT_TRUE(tone.started());

  EXPECT_EQ(engine.request("{\"cmd\":\"set_voice\",\"id\":\"stimme\"}"), "{\"ok\":true,\"voice\":\"stimme\"}");
  status = engine.request("{\"cmd\":\"status\"}");
  EXPECT_NE(status.find("\"engine\":\"rvc-onnx\",\"voice\":\"stimme\""), std::string::npos) << status;
  if (kKeepsRealTime) {
    EXPECT_NEAR(zptest::awaitCableFrequency(kStandInHz, 2.0, 30.0, kRate), kStandInHz, 2.0);
  } else {
    float peak = 0.0f;
    for (float v : zptest::recordCableSecond(kRate)) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
  }
  EXPECT_EQ(engine.request("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  EXPECT_EQ(engine.wait(), 0);
}

}  // namespace
