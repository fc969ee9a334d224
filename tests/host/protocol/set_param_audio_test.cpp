// set_param through the dispatcher, heard on the engine's block path.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/engine/engine.h"
#include "host/protocol/dispatcher.h"
#include "voice/signals.h"

namespace {

constexpr int kRate = 48000;

std::string setParam(Engine& engine, const std::string& name, double value) {
  return dispatch(engine, jm::Value(jm::Object{{"cmd", jm::Value(std::string("set_param"))},
                                               {"name", jm::Value(name)},
                                               {"value", jm::Value(value)}}));
}

// Mono at 48 kHz as a start leaves the engine, with the rings in place of the render streams.
void arm(Engine& engine) {
  engine.channels = 1;
  engine.sampleRate = kRate;
  engine.model->init(1, static_cast<float>(kRate));
  engine.post.init(1, static_cast<float>(kRate));
  engine.prepareBlockBuffers();
  engine.cableRing = std::make_unique<RingBuffer>(Engine::kRingFloats);
  engine.monitorRing = std::make_unique<RingBuffer>(Engine::kRingFloats);
  engine.running = true;
}

// The cable's output for the tone, fed in capture blocks of 480 frames.
std::vector<float> play(Engine& engine, const std::vector<float>& tone) {
  std::vector<float> cable;
  std::vector<float> block(480);
  for (size_t pos = 0; pos + block.size() <= tone.size(); pos += block.size()) {
    block.assign(tone.begin() + static_cast<long>(pos), tone.begin() + static_cast<long>(pos + block.size()));
    engine.onCapture(block.data(), static_cast<int>(block.size()));
    const size_t old = cable.size();
    cable.resize(old + engine.cableRing->available());
    engine.cableRing->read(cable.data() + old, cable.size() - old);
  }
  return cable;
}

struct OverflowCase {
  const char* name;
  double value;  // finite, yet too large for the shifter's bin frequencies
};

// A pitch the shifter cannot represent is refused, and the next valid pitch is heard at once.
TEST(SetParamAudio, PitchTooLargeForTheShifterIsRefusedAndTheVoiceKeepsSounding) {
  for (const OverflowCase c :
       {OverflowCase{"pitch_ratio", 3e38}, OverflowCase{"pitch_ratio", 2e36}, OverflowCase{"pitch", 1500.0}}) {
    Engine engine;
    arm(engine);
    EXPECT_EQ(setParam(engine, c.name, c.value),
              std::string("{\"ok\":false,\"error\":\"ungültiger Wert für Parameter: ") + c.name + "\"}");
    ASSERT_EQ(setParam(engine, "pitch_ratio", 1.5), "{\"ok\":true}") << c.name;
    const std::vector<float> out = play(engine, testsig::sine(400.0, 0.5, kRate));
    ASSERT_EQ(out.size(), static_cast<size_t>(kRate - kRate % 480));
    const size_t begin = out.size() / 2;
    EXPECT_GT(testsig::rms(out, begin, out.size()), 0.1) << c.name << " " << c.value;
    EXPECT_NEAR(testsig::peakFrequency(out, begin, out.size(), kRate, 400.0, 800.0), 600.0, 6.0)
        << c.name << " " << c.value;
  }
}

}  // namespace
