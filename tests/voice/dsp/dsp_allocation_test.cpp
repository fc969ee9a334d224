// Counts every allocation made through operator new while a block is processed; the counter replaces the global
// allocation functions, so this is a test program of its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/allocation_counter.h"
#include "voice/dsp/dsp_voice_model.h"
#include "voice/signals.h"

namespace {

struct Format {
  int channels;
  float sampleRate;
};

TEST(DspAllocation, ProcessAllocatesNothingForAnyPresetOrBlockSize) {
  const char* names[] = {"original", "bypass", "roboter", "daemon", "tief",  "chipmunk", "yuki", "lena",
                         "funk",     "radio",  "studio",  "asmr",   "alien", "cyborg",   "echo"};
  for (const Format& format : {Format{2, 48000.0f}, Format{1, 16000.0f}, Format{12, 44100.0f}}) {
    for (const char* name : names) {
      DspVoiceModel model;
      std::string err;
      model.init(format.channels, format.sampleRate);
      ASSERT_TRUE(model.load(name, err));
      std::vector<float> buf = testsig::interleave(testsig::noise(8193, 0.5), format.channels);

      zptest::startCountingAllocations();
      for (int frames : {480, 1, 21, 8192, 8193, 0, 480}) model.process(buf.data(), frames);
      EXPECT_EQ(zptest::stopCountingAllocations(), 0) << name << ", " << format.channels << " channels";
    }
  }
}

// Kept where the compiler cannot see it unused, so it cannot leave out the allocation.
std::vector<float>* volatile g_escaped = nullptr;

TEST(DspAllocation, CountingSeesAnAllocation) {
  zptest::startCountingAllocations();
  g_escaped = new std::vector<float>(16);
  const long counted = zptest::stopCountingAllocations();
  delete g_escaped;
  EXPECT_EQ(counted, 2);
}

}  // namespace
