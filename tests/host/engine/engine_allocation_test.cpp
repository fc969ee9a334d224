// The engine's per-block path allocates nothing, with an effect voice and with a neural voice and its post chain, the
// soundboard playing and monitoring on. The counter replaces the global allocation functions, so this is a test
// program of its own. The neural voice is a stand-in model (not a real voice).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/engine/engine.h"
#include "support/allocation_counter.h"
#include "voice/neural/onnx_rvc_model.h"
#include "voice/signals.h"

namespace {

namespace fs = std::filesystem;
const std::string kModels = ZP_STAND_IN_MODEL_DIR;

// Block sizes a capture stream may deliver, up to the engine's largest and one beyond it (dropped).
const int kBlockFrames[] = {480, 1, 21, 4096, Engine::kMaxBlockFrames, Engine::kMaxBlockFrames + 1, 480};

class EngineAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zp-engine-allocation-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::copy_file(kModels + "/voices/voice_sine.onnx", dir_ / "stimme.onnx");
    ::setenv("ZP_BASE_MODEL_DIR", (kModels + "/base").c_str(), 1);
    engine_.modelDir = dir_.string();
    // Armed as a start leaves it, with the rings in place of the render streams.
    engine_.model->init(2, 48000.0f);
    engine_.post.init(2, 48000.0f);
    engine_.prepareBlockBuffers();
    engine_.cableRing = std::make_unique<RingBuffer>(Engine::kRingFloats);
    engine_.monitorRing = std::make_unique<RingBuffer>(Engine::kRingFloats);
    engine_.monitorGain = 1.0f;
    engine_.running = true;
    engine_.sbPlay(testsig::interleave(testsig::sine(500.0, 0.3, 48000 * 10), 2));
  }
  void TearDown() override {
    ::unsetenv("ZP_BASE_MODEL_DIR");
    fs::remove_all(dir_);
  }

  // Allocations of the calling thread while it captures one block of each size; the rings are emptied between
  // rounds outside the count, as the render threads would.
  long allocationsPerRound() {
    zptest::startCountingAllocations();
    for (int frames : kBlockFrames) engine_.onCapture(tone_.data(), frames);
    const long counted = zptest::stopCountingAllocations();
    drain(*engine_.cableRing);
    drain(*engine_.monitorRing);
    return counted;
  }
  static void drain(RingBuffer& ring) {
    std::vector<float> out(ring.available());
    ring.read(out.data(), out.size());
  }
  bool setVoice(const std::string& name) {
    std::string err;
    testing::internal::CaptureStderr();
    const bool ok = engine_.setVoice(name, err);
    testing::internal::GetCapturedStderr();
    return ok;
  }

  fs::path dir_;
  Engine engine_;
  const std::vector<float> tone_ = testsig::interleave(testsig::sine(300.0, 0.5, Engine::kMaxBlockFrames + 1), 2);
};

TEST_F(EngineAllocation, EffectVoiceBlocksAllocateNothing) {
  for (const char* preset : {"original", "roboter", "chipmunk", "echo"}) {
    ASSERT_TRUE(setVoice(preset));
    EXPECT_EQ(allocationsPerRound(), 0) << preset;
  }
}

TEST_F(EngineAllocation, NeuralVoiceBlocksAllocateNothing) {
  ASSERT_TRUE(setVoice("stimme"));
  std::string err;
  ASSERT_TRUE(engine_.setParam("echo", 0.4, err)) << err;  // the post chain runs after the neural voice
  EXPECT_EQ(allocationsPerRound(), 0) << "before the first chunk";
  const auto* neural = dynamic_cast<OnnxRvcModel*>(engine_.model.get());
  ASSERT_NE(neural, nullptr);
  for (int i = 0; i < 3000 && neural->chunksDone == 0; i++) {
    if (i < 8) allocationsPerRound();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(neural->chunksDone, 0);
  EXPECT_EQ(allocationsPerRound(), 0) << "after the first chunk";
}

}  // namespace
