// The neural voice's capture-thread path allocates nothing per block, on stand-in models (not real voices). The
// counter replaces the global allocation functions, so this is a test program of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "rvc_test_models.h"
#include "support/allocation_counter.h"
#include "support/poll_with_sleeps.h"
#include "voice/neural/onnx_rvc_model.h"
#include "voice/signals.h"

namespace {

// Block sizes around the model's piece of 4096 frames, as a capture stream may deliver them.
const int kBlockFrames[] = {480, 1, 21, 4096, 4097, 8192, 480};

// Allocations of the calling thread while it processes one block of each size.
long allocationsPerRound(OnnxRvcModel& model, std::vector<float>& buffer) {
  zptest::startCountingAllocations();
  for (int frames : kBlockFrames) model.process(buffer.data(), frames);
  return zptest::stopCountingAllocations();
}

// At the rates with the largest filter tables too (160 and 640 phases): they are built in init, not per block.
TEST(OnnxRvcAllocation, ProcessAllocatesNothingBeforeOrAfterTheFirstChunk) {
  for (const float rate : {48000.0f, 44100.0f, 11025.0f}) {
    SCOPED_TRACE(rate);
    OnnxRvcModel model;
    model.modelDir = rvctest::baseDir("base");
    model.init(2, rate);
    std::string err;
    testing::internal::CaptureStderr();
    const bool loaded = model.load(rvctest::voicePath("voice_sine"), err);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << err;

    std::vector<float> buffer = testsig::interleave(testsig::sine(300.0, 0.5, 8192), 2);
    EXPECT_EQ(allocationsPerRound(model, buffer), 0) << "while the voice still passes unchanged";

    // Input for more than one chunk, then the converted audio plays from the output ring.
    for (int i = 0; i < 8 && model.chunksDone == 0; i++) {
      buffer = testsig::interleave(testsig::sine(300.0, 0.5, 8192), 2);
      model.process(buffer.data(), 8192);
    }
    zptest::pollWithSleepsUntil([&] { return model.chunksDone > 0; }, std::chrono::seconds(30),
                                std::chrono::milliseconds(10));
    ASSERT_GT(model.chunksDone, 0);
    EXPECT_EQ(allocationsPerRound(model, buffer), 0) << "after the first chunk";
  }
}

}  // namespace
