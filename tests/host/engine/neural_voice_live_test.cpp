// A neural voice in the running engine program on the private PulseAudio test server, with stand-in models (the
// stand-in voice turns any input into a sine at the pitch the stand-in pitch model reports; it is no real voice).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "support/cable_listening.h"
#include "support/engine_process.h"
#include "support/pulse_test_server.h"
#include "support/stand_in_voice.h"
#include "voice/signals.h"

namespace {
namespace fs = std::filesystem;
using zptest::awaitCableFrequency;
using zptest::firstChannel;
using zptest::kKeepsRealTime;
using zptest::kStandInHz;
using zptest::kTestChannels;
using zptest::kTestRate;
using zptest::recordCableSecond;

const std::string kModels = ZP_STAND_IN_MODEL_DIR;
const std::string kFixedT =
    "Voice-Modell akzeptiert keines der getesteten T (Export wahrscheinlich mit fixer Sequenzlänge getraced — "
    "Re-Export nötig)";

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The strongest frequency of x[begin, end) between 100 and 1000 Hz.
double dominant(const std::vector<float>& x, size_t begin, size_t end) {
  return testsig::peakFrequency(x, begin, end, kTestRate, 100.0, 1000.0);
}

// The strongest frequency of the last 0.5 s of x.
double lastHalfSecond(const std::vector<float>& x) {
  if (x.size() < kTestRate / 2) return 0.0;
  return dominant(x, x.size() - kTestRate / 2, x.size());
}

// The run of 0.1 s windows of x named in order, repeats folded: "tone" (440 Hz), "converted" (the stand-in's pitch),
// "silence", or "other" (anything else). A lone window of silence or other sound is left out: it straddles the
// change from the tone to the converted pitch, or holds a gap of a starved machine; a fault of the warm-up spans
// its whole second.
std::string toneSequence(const std::vector<float>& x) {
  const size_t window = kTestRate / 10;
  std::vector<std::pair<std::string, int>> runs;  // name, windows
  for (size_t at = 0; at + window <= x.size(); at += window) {
    double energy = 0.0;
    for (size_t i = at; i < at + window; ++i) energy += static_cast<double>(x[i]) * x[i];
    const double hz = dominant(x, at, at + window);
    const char* name = std::sqrt(energy / window) < 0.01   ? "silence"
                       : std::fabs(hz - 440.0) < 10.0      ? "tone"
                       : std::fabs(hz - kStandInHz) < 10.0 ? "converted"
                                                           : "other";
    if (runs.empty() || runs.back().first != name) runs.emplace_back(name, 0);
    ++runs.back().second;
  }
  std::string sequence, last;
  for (const auto& run : runs) {
    if (run.second == 1 && run.first != "tone" && run.first != "converted") continue;
    if (run.first == last) continue;
    sequence += (sequence.empty() ? "" : ", ") + run.first;
    last = run.first;
  }
  return sequence;
}

// An instrumented build's runs check what the sanitizers are for, and the pitch only where the build keeps real time.

// The peak magnitude of the cable during the next second.
float cablePeak() {
  float peak = 0.0f;
  for (float v : recordCableSecond()) peak = std::max(peak, std::fabs(v));
  return peak;
}

// The cable carries the tone at `hz` within `seconds` where the build keeps real time, else it carries sound.
void expectCableAt(double hz, double seconds) {
  if (kKeepsRealTime) {
    EXPECT_NEAR(awaitCableFrequency(hz, 2.0, seconds), hz, 2.0);
  } else {
    EXPECT_GT(cablePeak(), 0.01f);
  }
}

class NeuralVoiceLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (zptest::testServer().empty()) GTEST_SKIP() << "PULSE_SERVER names no private test server";
    dir_ = fs::temp_directory_path() / ("zp-neural-live-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::copy_file(kModels + "/voices/voice_sine.onnx", dir_ / "stimme.onnx");
    fs::copy_file(kModels + "/voices/voice_fixed123.onnx", dir_ / "kaputt.onnx");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(NeuralVoiceLive, SwitchToANeuralVoiceWhileAudioRuns) {
  EngineProcess engine(
      enginePath(),
      {{"ZP_MODEL_DIR", "/nonexistent"}, {"ZP_BASE_MODEL_DIR", kModels + "/base"}, {"ZP_RVC_CHUNK_MS", ""}});
  ASSERT_EQ(engine.request("{\"cmd\":\"start\"}"), "{\"ok\":true,\"cableActive\":true}");
  // A 440 Hz tone into the test microphone for the whole test.
  zptest::Playback tone("zp_mic_feed", zptest::sineTone(440, 0.5, 120.0));
  ASSERT_TRUE(tone.started());
  sleepMs(500);

  EXPECT_EQ(engine.request("{\"cmd\":\"set_model_dir\",\"path\":\"" + dir_.string() + "\"}"),
            "{\"ok\":true,\"modelDir\":\"" + dir_.string() + "\"}");
  // The cable from before the switch until the converted pitch is heard: the tone passes unchanged until the first
  // chunk (1000 ms of input) is converted, then the stand-in's pitch follows without a silent gap.
  zptest::Recording change("zp_cable.monitor");
  ASSERT_TRUE(change.waitForData());
  EXPECT_EQ(engine.request("{\"cmd\":\"set_voice\",\"id\":\"stimme\"}"), "{\"ok\":true,\"voice\":\"stimme\"}");
  std::string status = engine.request("{\"cmd\":\"status\"}");
  EXPECT_NE(status.find("\"engine\":\"rvc-onnx\",\"voice\":\"stimme\""), std::string::npos) << status;
  if (kKeepsRealTime) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::fabs(lastHalfSecond(firstChannel(change.samplesSoFar())) - kStandInHz) > 2.0 &&
           std::chrono::steady_clock::now() < end) {
      sleepMs(200);
    }
    EXPECT_EQ(toneSequence(firstChannel(change.stop())), "tone, converted");
  } else {
    change.stop();
  }
  expectCableAt(kStandInHz, 20.0);

  // "pitch" moves the converted tone; the shift reaches the cable with the next chunks.
  const double shifted = kStandInHz * std::pow(2.0, 7.0 / 12.0);
  EXPECT_EQ(engine.request("{\"cmd\":\"set_param\",\"name\":\"pitch\",\"value\":7}"), "{\"ok\":true}");
  expectCableAt(shifted, 20.0);

  // A model that cannot be loaded leaves the neural voice playing.
  EXPECT_EQ(engine.request("{\"cmd\":\"set_voice\",\"id\":\"kaputt\"}"),
            "{\"ok\":false,\"error\":\"" + kFixedT + "\"}");
  status = engine.request("{\"cmd\":\"status\"}");
  EXPECT_NE(status.find("\"engine\":\"rvc-onnx\",\"voice\":\"stimme\""), std::string::npos) << status;
  expectCableAt(shifted, 20.0);

  // Back to effect presets.
  EXPECT_EQ(engine.request("{\"cmd\":\"set_voice\",\"id\":\"roboter\"}"), "{\"ok\":true,\"voice\":\"roboter\"}");
  status = engine.request("{\"cmd\":\"status\"}");
  EXPECT_NE(status.find("\"engine\":\"dsp\",\"voice\":\"roboter\""), std::string::npos) << status;
  EXPECT_EQ(engine.request("{\"cmd\":\"set_voice\",\"id\":\"original\"}"), "{\"ok\":true,\"voice\":\"original\"}");
  EXPECT_NEAR(awaitCableFrequency(440.0, 2.0, 20.0), 440.0, 2.0);
  EXPECT_EQ(engine.request("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  EXPECT_EQ(engine.wait(), 0);
}

}  // namespace
