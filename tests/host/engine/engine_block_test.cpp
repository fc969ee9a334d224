// The per-block path of the engine object, driven directly with the rings in place of the render streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/engine/engine.h"
#include "voice/dsp/dsp_chain.h"

namespace {
// A voice model that passes blocks unchanged and records what it was given.
class SpyModel : public VoiceModel {
 public:
  // The kind is what the engine goes by when it decides on the post chain; the latency is a count
  // of samples, 480 being 10 ms at 48 kHz.
  SpyModel(std::string kind, int latency) : kind_(std::move(kind)), latency_(latency) {}
  bool load(const std::string&, std::string&) override { return true; }
  // Measures the block as it arrives, over frames × channels interleaved samples, and starts the
  // peak afresh each time, so lastPeak describes the latest block alone.
  void process(float* interleaved, int frames) override {
    ++blocks;
    lastFrames = frames;
    lastPeak = 0.0f;
    for (int i = 0; i < frames * channels; ++i) lastPeak = std::max(lastPeak, std::fabs(interleaved[i]));
  }
  void init(int ch, float) override { channels = ch; }
  int latencySamples() const override { return latency_; }
  std::string kind() const override { return kind_; }
  std::string current() const override { return "spy"; }

  int blocks = 0;
  int lastFrames = 0;
  // No peak of magnitudes can be negative, so -1 tells "never called" apart from a silent block,
  // which gives 0.
  float lastPeak = -1.0f;
  int channels = 2;

 private:
  std::string kind_;
  int latency_;
};

// An engine armed as a start leaves it, without any stream: format, model, buffers and both rings.
class ArmedEngine : public ::testing::Test {
 protected:
  // Calling it again replaces both rings with empty ones. It initialises the model the engine
  // holds at that moment, so a test that swaps in another model afterwards has to call init on it
  // itself.
  void arm(int channels, int rate = 48000) {
    engine.channels = channels;
    engine.sampleRate = rate;
    engine.model->init(channels, static_cast<float>(rate));
    engine.post.init(channels, static_cast<float>(rate));
    engine.prepareBlockBuffers();
    engine.cableRing = std::make_unique<RingBuffer>(Engine::kRingFloats);
    engine.monitorRing = std::make_unique<RingBuffer>(Engine::kRingFloats);
    engine.running = true;
  }

  // Everything waiting in a ring.
  static std::vector<float> drain(RingBuffer& ring) {
    // Sized from what is waiting, so one read empties the ring and the next drain sees later
    // blocks only.
    std::vector<float> out(ring.available());
    ring.read(out.data(), out.size());
    return out;
  }

  Engine engine;
};

// Here n counts samples, not frames: a stereo block of 100 frames needs 2 * 100.
std::vector<float> constant(size_t n, float value) {
  return std::vector<float>(n, value);
}
}  // namespace

TEST_F(ArmedEngine, OriginalVoicePassesToCableAndMonitor) {
  arm(2);
  engine.monitorGain = 1.0f;
  std::vector<float> block(2 * 480);
  // A changing signal, so that a shifted, swapped or lost sample would show in the exact
  // comparison below.
  for (size_t i = 0; i < block.size(); ++i) block[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  engine.onCapture(block.data(), 480);
  EXPECT_EQ(drain(*engine.cableRing), block);
  EXPECT_EQ(drain(*engine.monitorRing), block);
  // The signed maximum serves as the peak magnitude because the wave's highest crest, near i =
  // 157, is positive.
  EXPECT_FLOAT_EQ(engine.level.load(), *std::max_element(block.begin(), block.end()));
}

TEST_F(ArmedEngine, BlocksOutsideTheLimitsOrWhileStoppedAreDropped) {
  arm(1);
  const std::vector<float> block = constant(8193, 0.25f);
  struct Case {
    int frames;
    bool running;
    size_t written;
  };
  // The cases sit on both sides of each limit: 0 and 1, 8192 and 8193. In mono, frames and samples
  // are the same number, and draining after each case keeps one from adding to the next.
  for (const Case c :
       {Case{0, true, 0}, Case{8193, true, 0}, Case{8192, true, 8192}, Case{1, true, 1}, Case{480, false, 0}}) {
    engine.running = c.running;
    engine.onCapture(block.data(), c.frames);
    EXPECT_EQ(drain(*engine.cableRing).size(), c.written) << c.frames;
    EXPECT_EQ(drain(*engine.monitorRing).size(), c.written) << c.frames;
  }
}

// The input is negative, so a reading of 0.8 shows that the meter takes magnitudes. Muted blocks
// count as silence and the reading decays: 0.8, 0.736, 0.677, 0.623.
TEST_F(ArmedEngine, MuteSilencesAndTheMeterFallsBy092PerBlock) {
  arm(2);
  const std::vector<float> loud = constant(2 * 100, -0.8f);
  engine.onCapture(loud.data(), 100);
  EXPECT_FLOAT_EQ(engine.level.load(), 0.8f);
  engine.muted = true;
  float expected = 0.8f;
  for (int block = 0; block < 3; ++block) {
    engine.onCapture(loud.data(), 100);
    expected *= 0.92f;
    EXPECT_FLOAT_EQ(engine.level.load(), expected);
  }
  const std::vector<float> cable = drain(*engine.cableRing);
  // Four blocks of 100 stereo frames, the muted ones included: muting writes zeros rather than
  // nothing, and the silence starts with the first sample after the loud block.
  ASSERT_EQ(cable.size(), 4u * 200u);
  for (size_t i = 200; i < cable.size(); ++i) ASSERT_EQ(cable[i], 0.0f) << i;
}

TEST_F(ArmedEngine, GainIsNotLimitedWithoutSoundboard) {
  arm(1);
  std::string err;
  ASSERT_TRUE(engine.setParam("gain", 2.0, err));
  const std::vector<float> block = constant(64, 1.0f);
  engine.onCapture(block.data(), 64);
  EXPECT_EQ(drain(*engine.cableRing), constant(64, 2.0f));
  EXPECT_FLOAT_EQ(engine.level.load(), 1.0f);  // the meter reads the input, before the gain
}

TEST_F(ArmedEngine, MutedBlocksStillFeedTheModel) {
  arm(2);
  auto spy = std::make_unique<SpyModel>("dsp", 0);
  // Taken before the move; the engine then owns the spy, and this pointer stays valid as long as
  // the engine keeps that model.
  SpyModel* seen = spy.get();
  engine.model = std::move(spy);
  engine.model->init(2, 48000.0f);
  engine.muted = true;
  const std::vector<float> loud = constant(2 * 300, 0.9f);
  for (int i = 0; i < 2; ++i) engine.onCapture(loud.data(), 300);
  EXPECT_EQ(seen->blocks, 2);
  EXPECT_EQ(seen->lastFrames, 300);
  // Exactly 0 means the mute acts ahead of the model, which still receives every block at full
  // length.
  EXPECT_EQ(seen->lastPeak, 0.0f);
}

TEST_F(ArmedEngine, PostChainRunsOnlyAfterANeuralVoice) {
  // The post chain halves the level, so its run shows in the cable.
  struct Case {
    const char* kind;
    float expected;
  };
  for (const Case c : {Case{"dsp", 0.4f}, Case{"rvc-onnx", 0.2f}}) {
    arm(1);
    engine.model = std::make_unique<SpyModel>(c.kind, 0);
    engine.model->init(1, 48000.0f);
    // Starts from the current parameters so that only the output gain differs; 0.4 then leaves the
    // chain as 0.2, or stays 0.4 where the chain is skipped.
    DspParams half = engine.post.params();
    half.outputGain = 0.5f;
    engine.post.setParams(half);
    const std::vector<float> block = constant(100, 0.4f);
    engine.onCapture(block.data(), 100);
    const std::vector<float> cable = drain(*engine.cableRing);
    ASSERT_EQ(cable.size(), 100u) << c.kind;
    for (float v : cable) ASSERT_FLOAT_EQ(v, c.expected) << c.kind;
  }
}

TEST_F(ArmedEngine, SoundboardIsMixedInChunksAndOnlyThoseSamplesAreLimited) {
  arm(2);
  std::string err;
  ASSERT_TRUE(engine.setParam("gain", 2.0, err));
  engine.monitorGain = 1.0f;
  engine.sbVol = 0.5f;
  // The sound is interleaved like the blocks, so 1000 samples are 500 stereo frames and end inside
  // the third block.
  engine.sbPlay(constant(1000, 0.4f));
  EXPECT_TRUE(engine.sbPlaying());
  const std::vector<float> block = constant(480, 0.3f);  // 240 stereo frames
  for (int i = 0; i < 4; ++i) engine.onCapture(block.data(), 240);
  EXPECT_FALSE(engine.sbPlaying());
  const std::vector<float> cable = drain(*engine.cableRing);
  ASSERT_EQ(cable.size(), 4u * 480u);
  // 1000 samples play as 480, 480 and 40: voice × 2 plus sound × 0.5, limited to 1 where the sound was added.
  for (size_t i = 0; i < cable.size(); ++i) {
    // The sum is 0.8, below the limit, so this checks the mixing; the clamp itself shows in
    // LimitClampsLoudVoiceWhereSoundboardPlays.
    const float expected = i < 1000 ? std::min(0.6f + 0.2f, 1.0f) : 0.6f;
    ASSERT_FLOAT_EQ(cable[i], expected) << i;
  }
  EXPECT_EQ(drain(*engine.monitorRing), cable);
}

// The voice reaches 0.9 × 2 = 1.8 and the sound lowers it to 1.7, which is clamped to 1. The ten
// samples after the sound keep their 1.8, in the same block.
TEST_F(ArmedEngine, LimitClampsLoudVoiceWhereSoundboardPlays) {
  arm(1);
  std::string err;
  ASSERT_TRUE(engine.setParam("gain", 2.0, err));
  engine.sbVol = 1.0f;
  engine.sbPlay(constant(10, -0.1f));
  const std::vector<float> block = constant(20, 0.9f);
  engine.onCapture(block.data(), 20);
  const std::vector<float> cable = drain(*engine.cableRing);
  for (size_t i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(cable[i], i < 10 ? 1.0f : 1.8f) << i;
}

TEST_F(ArmedEngine, MonitoringOffCarriesTheSoundboardAlone) {
  arm(2);
  engine.sbVol = 0.5f;
  engine.sbPlay(constant(300, 0.8f));
  const std::vector<float> block = constant(400, 0.3f);
  engine.onCapture(block.data(), 200);
  engine.onCapture(block.data(), 200);
  const std::vector<float> monitor = drain(*engine.monitorRing);
  ASSERT_EQ(monitor.size(), 800u);
  for (size_t i = 0; i < monitor.size(); ++i) ASSERT_FLOAT_EQ(monitor[i], i < 300 ? 0.4f : 0.0f) << i;
  const std::vector<float> cable = drain(*engine.cableRing);
  for (size_t i = 0; i < cable.size(); ++i) ASSERT_FLOAT_EQ(cable[i], i < 300 ? 0.7f : 0.3f) << i;
}

TEST_F(ArmedEngine, SbPlayRestartsAndSbStopSilencesWithinOneBlock) {
  arm(1);
  engine.sbVol = 1.0f;
  engine.sbPlay(constant(1000, 0.1f));
  const std::vector<float> silence = constant(100, 0.0f);
  engine.onCapture(silence.data(), 100);
  // The first sound still has 900 samples left. The new one replaces it; mixing the two would give
  // 0.3 in the second block.
  engine.sbPlay(constant(1000, 0.2f));
  engine.onCapture(silence.data(), 100);
  engine.sbStop();
  // Playing reads false as soon as the stop returns, before another block is captured.
  EXPECT_FALSE(engine.sbPlaying());
  engine.onCapture(silence.data(), 100);
  const std::vector<float> cable = drain(*engine.cableRing);
  ASSERT_EQ(cable.size(), 300u);
  for (size_t i = 0; i < 300; ++i) ASSERT_FLOAT_EQ(cable[i], i < 100 ? 0.1f : i < 200 ? 0.2f : 0.0f) << i;
}

TEST_F(ArmedEngine, StoppedBlocksLeaveTheSoundWhereItWas) {
  arm(1);
  engine.sbVol = 1.0f;
  std::vector<float> sound(300);
  // A ramp gives every sample its own value. Had the stopped block moved the position, the second
  // block heard would start at 0.201 instead of 0.101.
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = 0.001f * static_cast<float>(i + 1);
  engine.sbPlay(std::vector<float>(sound));
  const std::vector<float> silence = constant(100, 0.0f);
  engine.onCapture(silence.data(), 100);
  engine.running = false;
  engine.onCapture(silence.data(), 100);
  EXPECT_TRUE(engine.sbPlaying());
  engine.running = true;
  engine.onCapture(silence.data(), 100);
  const std::vector<float> cable = drain(*engine.cableRing);
  // Two blocks, not three: the one captured while stopped wrote nothing.
  ASSERT_EQ(cable.size(), 200u);
  for (size_t i = 0; i < 200; ++i) ASSERT_FLOAT_EQ(cable[i], sound[i]) << i;
}

TEST_F(ArmedEngine, FullRingKeepsWholeFrames) {
  arm(3);  // 524288 is no multiple of 3
  const std::vector<float> block = constant(3 * 8192, 0.5f);
  // 30 blocks of 24576 samples are far more than the ring takes. After 21 blocks 8192 places are
  // free, of which 8190 are filled, giving 524286; using the last two would split a frame and
  // shift the channels of whatever follows.
  for (int i = 0; i < 30; ++i) engine.onCapture(block.data(), 8192);
  EXPECT_EQ(engine.cableRing->available() % 3, 0u);
  EXPECT_EQ(engine.cableRing->available(), 524288u - 524288u % 3);
}

TEST_F(ArmedEngine, LatencyAddsModelPeriodsAndMonitorFill) {
  EXPECT_DOUBLE_EQ(engine.latencyMs(), 20.0);  // stopped: the initial periods alone
  EXPECT_EQ(engine.underruns(), 0u);
  // Stopped with a model delay: that delay plus the stored periods, no ring term.
  engine.model = std::make_unique<SpyModel>("dsp", 480);
  // Uneven periods, unlike the initial 10 and 10, show that the stored values are added: 480
  // samples are 10 ms, and 10 + 7.5 + 2.5 = 20.
  engine.captureMs = 7.5;
  engine.renderMs = 2.5;
  EXPECT_DOUBLE_EQ(engine.latencyMs(), 10.0 + 7.5 + 2.5);
  // Put back by hand, since arm leaves the periods alone and the last sum counts on 20 ms.
  engine.captureMs = 10.0;
  engine.renderMs = 10.0;
  arm(2);
  std::string err;
  // This voice takes the spy's place, so the spy's 480 samples drop out of the sum.
  ASSERT_TRUE(engine.setVoice("daemon", err)) << err;
  engine.monitorGain = 1.0f;
  const std::vector<float> block = constant(2 * 480, 0.1f);
  engine.onCapture(block.data(), 480);
  // The pitch stage's delay, 10 + 10 ms of periods and 480 frames waiting for the monitor.
  EXPECT_DOUBLE_EQ(engine.latencyMs(), DspChain::kPitchDelaySamples * 1000.0 / 48000 + 20.0 + 10.0);
}
