// A neural voice in the running engine program on the private PulseAudio test server whose devices all run at
// 44100 Hz, with stand-in models (the stand-in voice turns any input into a sine at the pitch the stand-in pitch model
// reports; it is no real voice).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_process.h"
#include "support/pulse_test_server.h"
#include "support/stand_in_voice.h"
#include "voice/signals.h"

namespace {
namespace fs = std::filesystem;
using zptest::kKeepsRealTime;
using zptest::kStandInHz;
using zptest::kTestChannels;

constexpr int kRate = 44100;
const std::string kModels = ZP_STAND_IN_MODEL_DIR;


// What the cable carries during the next second (at most 10 s of waiting), first channel.
std::vector<float> recordCable() {
  zptest::Recording recording("zp_cable.monitor", kRate, kTestChannels);
  EXPECT_TRUE(recording.waitForData());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (recording.seconds() < 1.0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::vector<float> interleaved = recording.stop();
  std::vector<float> mono;
  for (size_t i = 0; i < interleaved.size(); i += kTestChannels) mono.push_back(interleaved[i]);
  return mono;
}

// Records the cable a second at a time until the strongest frequency between 100 and 1000 Hz of a recording's last
// half second is `hz` within 2 Hz, for at most `seconds`; the last frequency found.
double awaitCableFrequency(double hz, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  double found = 0.0;
  do {
    const std::vector<float> x = recordCable();
    found =
        x.size() < kRate / 2 ? 0.0 : testsig::peakFrequency(x, x.size() - kRate / 2, x.size(), kRate, 100.0, 1000.0);
  } while (std::fabs(found - hz) > 2.0 && std::chrono::steady_clock::now() < end);
  return found;
}

TEST(NeuralVoiceAt44kHz, TheCableCarriesTheConvertedPitch) {
  if (zptest::testServer().empty()) GTEST_SKIP() << "PULSE_SERVER names no private test server";
  const fs::path dir = fs::temp_directory_path() / ("zp-neural-44k-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(kModels + "/voices/voice_sine.onnx", dir / "stimme.onnx");
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};

  EngineProcess engine(
      enginePath(),
      {{"ZP_MODEL_DIR", dir.string()}, {"ZP_BASE_MODEL_DIR", kModels + "/base"}, {"ZP_RVC_CHUNK_MS", ""}});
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
    EXPECT_NEAR(awaitCableFrequency(kStandInHz, 30.0), kStandInHz, 2.0);
  } else {
    float peak = 0.0f;
    for (float v : recordCable()) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
  }
  EXPECT_EQ(engine.request("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  EXPECT_EQ(engine.wait(), 0);
}

}  // namespace
