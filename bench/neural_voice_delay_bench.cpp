// Delay of a neural voice in the running engine program on a private PulseAudio server of its own, measured from the
// test microphone to the cable and set against the model's own estimate (latencySamples, through get_latency). The
// voice is a stand-in model (a generated test model, not a real voice) whose output level follows the input level.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_process.h"
#include "support/private_audio_server.h"
#include "support/pulse_test_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kModels = ZP_STAND_IN_MODEL_DIR;

double secondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A number member of a reply line, or NaN.
double member(const std::string& reply, const std::string& name) {
  const size_t at = reply.find("\"" + name + "\":");
  return at == std::string::npos ? NAN : std::atof(reply.c_str() + at + name.size() + 3);
}

// From the start of a short tone burst into the microphone to its onset in the cable, in ms; NaN when none came.
double burstDelayMs() {
  zptest::Recording recording("zp_cable.monitor");
  if (!recording.waitForData()) return NAN;
  const Clock::time_point recorded = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Clock::time_point played = Clock::now();
  zptest::Playback burst("zp_mic_feed", zptest::sineTone(440, 0.5, 0.2));
  burst.finish();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  const std::vector<float> cable = recording.stop();
  for (size_t i = 0; i < cable.size(); i += zptest::kTestChannels) {
    if (std::fabs(cable[i]) > 0.05f) {
      const double onset = static_cast<double>(i / zptest::kTestChannels) / zptest::kTestRate;
      return 1000.0 * (secondsBetween(played, recorded) + onset);
    }
  }
  return NAN;
}

}  // namespace

int main() {
  std::printf(
      "Neural voice delay on a private PulseAudio server, stand-in voice (a generated test model, not a real "
      "voice), chunk 1000 ms, 48 kHz stereo.\n");
  const zptest::PrivateAudioServer server(zptest::AudioServerScript::PulseAudio, {}, "zp-pulse-delay-");
  if (!server.started()) {
    std::printf("no private PulseAudio server could be started; delay not measured\n");
    return 0;
  }
  const fs::path models = fs::path(server.folder()) / "models";
  fs::create_directories(models);
  fs::copy_file(kModels + "/voices/voice_level.onnx", models / "stimme.onnx");
  {
    EngineProcess engine(
        enginePath(),
        {{"ZP_MODEL_DIR", models.string()}, {"ZP_BASE_MODEL_DIR", kModels + "/base"}, {"ZP_RVC_CHUNK_MS", ""}});
    engine.request("{\"cmd\":\"start\"}");
    std::printf("%-10s %12s %16s %20s %22s\n", "voice", "measured_ms", "latencyMs_reply", "measured_minus_dry",
                "estimate_minus_dry");
    double dryMeasured = NAN;
    double dryReported = NAN;
    for (const char* voice : {"original", "stimme", "stimme", "stimme"}) {
      engine.request(std::string("{\"cmd\":\"set_voice\",\"id\":\"") + voice + "\"}");
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      const double measured = burstDelayMs();
      const double reported = member(engine.request("{\"cmd\":\"get_latency\"}"), "latencyMs");
      if (std::string(voice) == "original") {
        dryMeasured = measured;
        dryReported = reported;
      }
      // The reply's figure is the model's estimate (latencySamples) plus the two periods and the monitor ring's fill,
      // so less the dry figure it is the model's own share.
      std::printf("%-10s %12.0f %16.1f %20.0f %22.1f\n", voice, measured, reported, measured - dryMeasured,
                  reported - dryReported);
    }
    engine.request("{\"cmd\":\"quit\"}");
    engine.wait();
  }
  return 0;
}
