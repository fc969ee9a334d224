// Start and stop of the engine object against a scripted audio server.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <vector>

#include "host/engine/engine.h"
#include "support/fake_audio_backend.h"
#include "support/poll_with_sleeps.h"

namespace {
const ZpMixFormat kInteger16{ZpSampleType::Integer, 16, 48000, 2};

class EngineStart : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.listing.inputs = {{"mic", "Mikrofon"}};
    fake.listing.outputs = {{"speakers", "Lautsprecher"}, {"cable", "CABLE Input (Test)"}};
    fake.listing.defaultInput = "mic";
    fake.listing.defaultOutput = "speakers";
    zpSetAudioBackend(&fake);
  }
  void TearDown() override {
    engine.reset();
    zpSetAudioBackend(nullptr);
  }

  zptest::FakeAudioBackend fake;
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  std::string err;
};
}  // namespace

TEST_F(EngineStart, OpensMonitorCableAndCaptureThenStopsEverything) {
  ASSERT_TRUE(engine->start(err)) << err;
  EXPECT_TRUE(engine->running);
  EXPECT_TRUE(engine->cableActive);
  EXPECT_TRUE(engine->monitorRing && engine->cableRing);
  EXPECT_EQ(fake.livePorts, 3);

  // A second start changes nothing.
  const ZpRender* cable = engine->cableOut.get();
  ASSERT_TRUE(engine->start(err));
  EXPECT_EQ(engine->cableOut.get(), cable);

  engine->stop();
  EXPECT_FALSE(engine->running);
  EXPECT_FALSE(engine->cableActive);
  EXPECT_FALSE(engine->monitorOut || engine->cableOut || engine->monitorRing || engine->cableRing);
  EXPECT_EQ(fake.livePorts, 0);
  engine->stop();  // a second stop does nothing more
}

// The render streams take each captured piece at once: every capture wake-up with audio nudges each open render
// stream once.
TEST_F(EngineStart, EveryCapturedPieceNudgesEachRenderStreamOnce) {
  fake.packets.assign(5, {480, 0.1f, false});
  fake.packets.push_back({0, 0.0f, false});  // a wake-up without audio nudges nothing
  for (const bool withCable : {true, false}) {
    if (!withCable) fake.listing.outputs.pop_back();
    fake.nudges = 0;
    fake.releasedPackets = 0;
    ASSERT_TRUE(engine->start(err)) << err;
    ASSERT_TRUE(zptest::pollWithSleepsUntil([&] { return fake.releasedPackets == 6; }, std::chrono::seconds(5),
                                            std::chrono::milliseconds(1)));
    engine->stop();
    EXPECT_EQ(fake.nudges, withCable ? 10 : 5) << (withCable ? "with cable" : "monitor only");
  }
}

TEST_F(EngineStart, WithoutCableOrWithAFailingCableAudioGoesToTheMonitorOnly) {
  for (const bool cableListed : {false, true}) {
    if (cableListed) {
      fake.formats["cable"] = kInteger16;
    } else {
      fake.listing.outputs.pop_back();
    }
    ASSERT_TRUE(engine->start(err)) << err;
    EXPECT_FALSE(engine->cableActive);
    EXPECT_FALSE(engine->cableOut || engine->cableRing);
    EXPECT_EQ(fake.livePorts, 2);
    engine->stop();
  }
  EXPECT_TRUE(err.empty()) << err;
}

TEST_F(EngineStart, FailuresNameTheStreamAndCloseTheRenderStreams) {
  struct Case {
    const char* device;
    const char* message;
  };
  const Case cases[] = {
      {"speakers", "Monitor-Output: Mix-Format ist nicht float32 — wird nicht unterstützt"},
      {"mic", "Capture: Mix-Format ist nicht float32 — wird nicht unterstützt"},
  };
  for (const Case& c : cases) {
    fake.formats.clear();
    fake.formats[c.device] = kInteger16;
    err.clear();
    EXPECT_FALSE(engine->start(err));
    EXPECT_EQ(err, c.message);
    EXPECT_FALSE(engine->running);
    EXPECT_FALSE(engine->cableActive);
    EXPECT_FALSE(engine->monitorOut || engine->cableOut || engine->monitorRing || engine->cableRing);
    EXPECT_FALSE(engine->capture.isOpen);
    // A failed stream holds its server connection until its next open or close; no render stream is left.
    EXPECT_EQ(fake.livePorts, std::string(c.device) == "mic" ? 1 : 0) << c.device;
  }
}

// Only a server that does not convert can run the capture in another format than the monitor's.
TEST_F(EngineStart, MonitorFormatMustEqualCaptureFormat) {
  fake.convertsFormats = false;
  fake.formats["mic"] = {ZpSampleType::Float, 32, 48000, 2};
  fake.formats["speakers"] = {ZpSampleType::Float, 32, 44100, 2};
  EXPECT_FALSE(engine->start(err));
  EXPECT_EQ(err,
            "Sampleraten/Kanäle von Capture (48000 Hz/2 ch) und Render (44100 Hz/2 ch) weichen ab — Resampling ist "
            "noch nicht drin");
  EXPECT_EQ(fake.livePorts, 0);

  fake.formats["mic"] = {ZpSampleType::Float, 32, 44100, 1};
  EXPECT_FALSE(engine->start(err));
  EXPECT_EQ(engine->sampleRate, 44100);  // the capture format is adopted before the comparison
  EXPECT_EQ(engine->channels, 1);
  EXPECT_FALSE(engine->running);
}

TEST_F(EngineStart, EveryStreamRunsInTheMonitorFormatAtMostStereo) {
  struct Case {
    ZpMixFormat mic, speakers, cable;
    int rate, channels;  // the engine's format
  };
  const auto f32 = [](int rate, int channels) { return ZpMixFormat{ZpSampleType::Float, 32, rate, channels}; };
  const Case cases[] = {
      {f32(44100, 1), f32(48000, 2), f32(48000, 2), 48000, 2},  // a USB headset's microphone
      {f32(16000, 1), f32(48000, 2), f32(48000, 2), 48000, 2},  // a Bluetooth headset's microphone
      {f32(96000, 2), f32(44100, 2), f32(48000, 2), 44100, 2},
      {f32(48000, 2), f32(48000, 6), f32(48000, 2), 48000, 2},  // surround speakers, mixed down by the server
      {f32(48000, 2), f32(44100, 1), f32(48000, 2), 44100, 1},
  };
  fake.period = 7.5;
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.mic.sampleRate) + "/" + std::to_string(c.mic.channels) + " into " +
                              std::to_string(c.speakers.sampleRate) + "/" + std::to_string(c.speakers.channels);
    fake.formats["mic"] = c.mic;
    fake.formats["speakers"] = c.speakers;
    fake.formats["cable"] = c.cable;
    ASSERT_TRUE(engine->start(err)) << label << ": " << err;
    ASSERT_TRUE(engine->cableActive) << label;
    EXPECT_EQ(engine->sampleRate, c.rate) << label;
    EXPECT_EQ(engine->channels, c.channels) << label;
    for (const auto& [rate, channels] : {std::pair{engine->monitorOut->sampleRate, engine->monitorOut->channels},
                                         std::pair{engine->cableOut->sampleRate, engine->cableOut->channels},
                                         std::pair{engine->capture.sampleRate, engine->capture.channels}}) {
      EXPECT_EQ(rate, c.rate) << label;
      EXPECT_EQ(channels, c.channels) << label;
    }
    // The capture opens last, asking for the monitor's format.
    EXPECT_EQ(fake.lastDevice(), "mic") << label;
    EXPECT_EQ(fake.lastFormat().sampleRate, c.rate) << label;
    EXPECT_EQ(fake.lastFormat().channels, c.channels) << label;
    EXPECT_EQ(engine->captureMs, 7.5);
    EXPECT_EQ(engine->renderMs, 7.5);
    engine->stop();
  }
}

TEST_F(EngineStart, DefaultInputIsNeitherAMonitorNorTheCablesOutput) {
  fake.listing.inputs = {{"zp_cable_out", "CABLE Output (Zirpomat)"}, {"mic", "Mikrofon"}};
  fake.listing.defaultInput = "zp_cable_out";
  ASSERT_TRUE(engine->start(err)) << err;
  EXPECT_EQ(fake.lastDevice(), "mic");
  engine->stop();

  // With no other input, as with only the speakers' monitor, nothing is recorded.
  for (const std::string serverDefault : {"zp_cable_out", "speakers.monitor"}) {
    fake.listing.inputs = {{"zp_cable_out", "CABLE Output (Zirpomat)"}};
    if (serverDefault == "speakers.monitor") fake.listing.inputs.clear();
    fake.listing.defaultInput = serverDefault;
    EXPECT_FALSE(engine->start(err)) << serverDefault;
    EXPECT_EQ(err, "Capture: Capture-Endpoint nicht gefunden: (Standard)") << serverDefault;
    EXPECT_FALSE(engine->running);
    EXPECT_FALSE(engine->monitorOut || engine->cableOut);
  }

  // Chosen on purpose, the cable's output is recorded.
  engine->setInput("zp_cable_out");
  fake.listing.inputs = {{"zp_cable_out", "CABLE Output (Zirpomat)"}};
  ASSERT_TRUE(engine->start(err)) << err;
  EXPECT_EQ(fake.lastDevice(), "zp_cable_out");
}

TEST_F(EngineStart, DeviceChoicesTakeEffectAtTheNextStart) {
  fake.listing.inputs.push_back({"usb", "USB-Headset"});
  fake.listing.outputs.push_back({"phones", "Kopfhörer"});
  engine->setInput("headset");
  engine->setOutput("phones");
  ASSERT_TRUE(engine->start(err)) << err;
  EXPECT_EQ(fake.lastDevice(), "usb");  // the capture opens last, found by its name
  engine->stop();
}

// While audio runs, a second start changes nothing and a new output waits for the next start; the new output's other
// format becomes the engine's when it is really opened.
TEST_F(EngineStart, SecondStartAndNewOutputWaitForTheNextStart) {
  fake.listing.outputs.push_back({"phones", "Kopfhörer"});
  fake.formats["phones"] = {ZpSampleType::Float, 32, 44100, 2};
  ASSERT_TRUE(engine->start(err)) << err;
  const int ports = fake.livePorts;

  engine->setOutput("phones");
  err = "unverändert";
  EXPECT_TRUE(engine->start(err));
  EXPECT_EQ(err, "unverändert");
  EXPECT_EQ(fake.livePorts, ports);

  EXPECT_EQ(engine->sampleRate, 48000);
  engine->stop();
  ASSERT_TRUE(engine->start(err)) << err;
  EXPECT_EQ(engine->sampleRate, 44100);
}

TEST_F(EngineStart, TwentyStartsAndStopsInARow) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(engine->start(err)) << i << " " << err;
    engine->stop();
  }
  EXPECT_EQ(fake.livePorts, 0);
}

TEST(RenderPull, BurstAfterAStallShrinksToOneSpanInWholeFramesWhileNormalFillIsKept) {
  struct Case {
    int channels;
    uint64_t storedFrames, spanFrames;
    int asked;
    uint64_t firstFrame;  // the oldest frame delivered
    int got;
  };
  // Span 960 frames (20 ms at 48 kHz); only a fill above 3 spans loses its oldest frames.
  for (const Case c :
       {Case{2, 2880, 960, 480, 0, 480}, Case{2, 2881, 960, 480, 1921, 480}, Case{2, 48000, 960, 480, 47040, 480},
        Case{3, 10000, 960, 1024, 9040, 960}, Case{1, 300, 960, 480, 0, 300}, Case{2, 48000, 0, 480, 0, 480}}) {
    const uint64_t ch = static_cast<uint64_t>(c.channels);
    RingBuffer ring(Engine::kRingFloats);
    std::vector<float> frames(c.storedFrames * ch);
    std::iota(frames.begin(), frames.end(), 0.0f);  // sample = frame × channels + channel
    ASSERT_EQ(ring.write(frames.data(), frames.size(), ch), frames.size());
    std::vector<float> dst(static_cast<size_t>(c.asked) * ch, -1.0f);

    ASSERT_EQ(renderPull(ring, dst.data(), c.asked, c.channels, c.spanFrames), c.got) << c.storedFrames;
    for (size_t i = 0; i < dst.size(); ++i) {
      const float expected = i < c.got * ch ? static_cast<float>(c.firstFrame * ch + i) : 0.0f;
      ASSERT_EQ(dst[i], expected) << c.storedFrames << " " << i;
    }
  }
}

TEST_F(EngineStart, RenderPullsTrimByTheCapturePeriodAtLeast20Ms) {
  struct Case {
    double periodMs;
    uint64_t burstFrames, spanFrames;
    bool trimmed;
  };
  for (const Case c : {Case{10, 48000, 960, true}, Case{100, 14000, 4800, false}, Case{100, 48000, 4800, true}}) {
    fake.period = c.periodMs;
    fake.framesPerPass = 48;  // slow passes, so only a trim empties the ring fast
    engine->useCable = false;
    ASSERT_TRUE(engine->start(err)) << err;
    // No capture packets are scripted, so this thread is the ring's only producer.
    const std::vector<float> burst(c.burstFrames * 2, 0.25f);
    const int passes = fake.renderPasses;
    ASSERT_EQ(engine->monitorRing->write(burst.data(), burst.size(), 2), burst.size());
    zptest::pollWithSleepsUntil([&] { return fake.renderPasses >= passes + 3; }, std::chrono::seconds(5),
                                std::chrono::milliseconds(1));
    ASSERT_GE(fake.renderPasses.load(), passes + 3);
#ifndef ZP_INSTRUMENTED
    // Instrumented builds run the render thread too slowly for the ring's fill to tell a trim apart; there the case
    // checks the threads, not the timing.
    EXPECT_EQ(engine->monitorRing->available() <= c.spanFrames * 2, c.trimmed) << c.periodMs << " " << c.burstFrames;
#endif
    EXPECT_EQ(engine->monitorRing->available() % 2, 0u);
    engine->stop();
  }
}

// A render stream plays nothing of its ring until one trim span (20 ms here) has gathered, and from then on plays
// whatever the ring holds without padding it while the stream has plenty queued.
TEST_F(EngineStart, RenderWaitsForOneSpanThenPlaysWithoutUnderruns) {
  fake.period = 10;
  engine->useCable = false;
  ASSERT_TRUE(engine->start(err)) << err;
  // No capture packets are scripted, so this thread is the ring's only producer.
  auto passesLater = [this](int more) {
    const int target = fake.renderPasses + more;
    return zptest::pollWithSleepsUntil([&] { return fake.renderPasses >= target; }, std::chrono::seconds(5),
                                       std::chrono::milliseconds(1));
  };
  const std::vector<float> half(480 * 2, 0.5f);
  ASSERT_EQ(engine->monitorRing->write(half.data(), half.size(), 2), half.size());
  ASSERT_TRUE(passesLater(3));
  EXPECT_EQ(engine->monitorRing->available(), half.size());  // half a span waits
  ASSERT_EQ(engine->monitorRing->write(half.data(), half.size(), 2), half.size());
  ASSERT_TRUE(passesLater(3));
  EXPECT_EQ(engine->monitorRing->available(), 0u);
  // Later audio that arrives in small pieces plays as it comes.
  const std::vector<float> piece(100 * 2, 0.5f);
  ASSERT_EQ(engine->monitorRing->write(piece.data(), piece.size(), 2), piece.size());
  ASSERT_TRUE(passesLater(3));
  EXPECT_EQ(engine->monitorRing->available(), 0u);
  EXPECT_EQ(engine->underruns(), 0u);
  engine->stop();
}
