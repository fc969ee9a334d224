// How long the capture thread would wait for the model lock while the engine switches from a neural voice to an
// effect preset, in process on a private PulseAudio server of its own. The neural voice is the slow stand-in model
// (a generated test model, not a real voice), so a conversion is in flight during much of each switch. A probe thread
// takes the model lock every millisecond, as the capture thread does for each block, and records its longest wait.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/engine/engine.h"
#include "support/private_audio_server.h"
#include "support/pulse_test_server.h"
#include "voice/neural/onnx_rvc_model.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kModels = ZP_STAND_IN_MODEL_DIR;

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Takes the model lock every millisecond until stopped; the longest wait in ms.
class LockProbe {
 public:
  explicit LockProbe(Engine& engine)
      : thread_([this, &engine] {
          while (!stop_) {
            const Clock::time_point asked = Clock::now();
            { std::lock_guard lock(engine.modelMtx); }
            longestMs_ = std::max(longestMs_.load(), msBetween(asked, Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  double finish() {
    stop_ = true;
    thread_.join();
    return longestMs_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> longestMs_{0.0};
  std::thread thread_;
};

int chunksDone(Engine& engine) {
  std::lock_guard lock(engine.modelMtx);
  const auto* neural = dynamic_cast<OnnxRvcModel*>(engine.model.get());
  return neural ? neural->chunksDone.load() : -1;
}

}  // namespace

int main() {
  std::printf(
      "Neural voice to effect preset: longest wait for the model lock, private PulseAudio server, slow "
      "stand-in voice (a generated test model, not a real voice), chunk 1000 ms, 48 kHz stereo.\n");
  const zptest::PrivateAudioServer server(zptest::AudioServerScript::PulseAudio, {}, "zp-pulse-stall-");
  if (!server.started()) {
    std::printf("no private PulseAudio server could be started; nothing measured\n");
    return 0;
  }
  ::setenv("ZP_BASE_MODEL_DIR", (kModels + "/base").c_str(), 1);
  const fs::path models = fs::path(server.folder()) / "models";
  fs::create_directories(models);
  fs::copy_file(kModels + "/voices/voice_slow.onnx", models / "stimme.onnx");
  {
    zptest::Playback voice("zp_mic_feed", zptest::sineTone(220, 0.5, 120.0));
    Engine engine;
    engine.modelDir = models.string();
    std::string err;
    if (!engine.start(err)) {
      std::printf("engine did not start: %s\n", err.c_str());
    } else {
      std::printf("%-6s %14s %18s %20s\n", "round", "offset_ms", "switch_ms", "longest_lock_wait_ms");
      std::vector<double> waits;
      for (int round = 0; round < 8; round++) {
        if (!engine.setVoice("stimme", err)) {
          std::printf("neural voice did not load: %s\n", err.c_str());
          break;
        }
        // After the second chunk the worker gathers the next one and converts it: switch at offsets across a cycle.
        for (int i = 0; i < 1000 && chunksDone(engine) < 2; i++)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int offsetMs = 900 + 60 * round;
        std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
        LockProbe probe(engine);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const Clock::time_point t0 = Clock::now();
        const bool ok = engine.setVoice("original", err);
        const double switchMs = msBetween(t0, Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double longest = probe.finish();
        if (!ok) std::printf("preset did not load: %s\n", err.c_str());
        waits.push_back(longest);
        std::printf("%-6d %14d %18.1f %20.2f\n", round, offsetMs, switchMs, longest);
      }
      if (!waits.empty()) {
        std::sort(waits.begin(), waits.end());
        std::printf("longest lock wait over %zu switches: median %.2f ms, max %.2f ms\n", waits.size(),
                    waits[waits.size() / 2], waits.back());
      }
    }
    engine.stop();
  }
  return 0;
}
