#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/zp_capture.h"
#include "host/audio/zp_render.h"
#include "support/fake_audio_backend.h"
#include "support/poll_with_sleeps.h"

namespace {

using Step = zptest::FakeAudioBackend::Step;

// Waits (5 s at most) until `done()` holds.
template <typename Done>
bool eventually(Done done) {
  return zptest::pollWithSleepsUntil(done, std::chrono::seconds(5), std::chrono::milliseconds(1));
}

class FakeStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.listing.inputs = {{"mic", "Mikrofon"}, {"mic16", "16 Bit"}, {"surround.in", "6 Kanäle"}};
    backend.listing.outputs = {{"spk", "Lautsprecher"}, {"spk64", "64 Bit"}, {"surround", "6 Kanäle"}};
    backend.listing.defaultInput = "mic";
    backend.listing.defaultOutput = "spk";
    backend.formats["mic16"] = {ZpSampleType::Integer, 16, 48000, 2};
    backend.formats["spk64"] = {ZpSampleType::Float, 64, 48000, 2};
    backend.formats["surround"] = {ZpSampleType::Float, 32, 44100, 6};
    backend.formats["surround.in"] = {ZpSampleType::Float, 32, 44100, 6};
    zpSetAudioBackend(&backend);
  }
  void TearDown() override { zpSetAudioBackend(nullptr); }

  zptest::FakeAudioBackend backend;
};

TEST_F(FakeStreams, OpenFailures) {
  struct Case {
    const char* label;
    bool isInput;
    const char* id;
    Step failAt;
    bool noDefaults;
    const char* expected;
  };
  const Case cases[] = {
      {"no default output", false, "", Step::None, true, "Render-Endpoint nicht gefunden: (Standard)"},
      {"no input but the cable's output", true, "", Step::None, true, "Capture-Endpoint nicht gefunden: (Standard)"},
      {"unknown output", false, "gone.sink", Step::None, false, "Render-Endpoint nicht gefunden: gone.sink"},
      {"unknown input", true, "gone \"src\"", Step::None, false, "Capture-Endpoint nicht gefunden: gone \"src\""},
      // A device of the other direction is not found either.
      {"input id for render", false, "mic", Step::None, false, "Render-Endpoint nicht gefunden: mic"},
      {"16-bit integer", true, "mic16", Step::None, false, "Mix-Format ist nicht float32 — wird nicht unterstützt"},
      {"64-bit float", false, "spk64", Step::None, false, "Mix-Format ist nicht float32 — wird nicht unterstützt"},
      {"server unreachable", false, "spk", Step::Connect, false,
       "Verbindung zum Audio-Server fehlgeschlagen: Testfehler"},
      {"render initialisation", false, "spk", Step::Initialize, false,
       "Render-Stream-Verbindung fehlgeschlagen: Testfehler"},
      {"capture initialisation", true, "mic", Step::Initialize, false,
       "Capture-Stream-Verbindung fehlgeschlagen: Testfehler"},
      {"render start", false, "", Step::Start, false, "Render Start fehlgeschlagen"},
      {"capture start", true, "", Step::Start, false, "Capture Start fehlgeschlagen"},
  };
  const std::vector<ZpEndpoint> inputs = backend.listing.inputs;
  for (const Case& c : cases) {
    backend.failAt = c.failAt;
    // Without defaults the only input is the cable's own output, which no start records unless it is chosen.
    backend.listing.inputs =
        c.noDefaults ? std::vector<ZpEndpoint>{{"zp_cable_out", "CABLE Output (Zirpomat)"}} : inputs;
    backend.listing.defaultInput = c.noDefaults ? "zp_cable_out" : "mic";
    backend.listing.defaultOutput = c.noDefaults ? "" : "spk";
    std::atomic<int> calls{0};
    std::string err;
    bool opened = false;
    bool isOpen = true;
    if (c.isInput) {
      ZpCapture capture;
      opened = capture.open(
          c.id, [&](const float*, int) { ++calls; }, err);
      isOpen = capture.isOpen;
      // The failed state holds what was acquired until close releases it.
      EXPECT_EQ(backend.livePorts, 1) << c.label;
      capture.close();
    } else {
      ZpRender render;
      opened = render.open(
          c.id,
          [&](float*, int frames) {
            ++calls;
            return frames;
          },
          err);
      isOpen = render.isOpen;
      EXPECT_EQ(backend.livePorts, 1) << c.label;
      render.close();
    }
    EXPECT_FALSE(opened) << c.label;
    EXPECT_FALSE(isOpen) << c.label;
    EXPECT_EQ(err, c.expected) << c.label;
    EXPECT_EQ(calls, 0) << c.label;
    EXPECT_EQ(backend.livePorts, 0) << c.label;
  }
}

TEST_F(FakeStreams, DeviceRateTakenAsItIsChannelsAtMostStereo) {
  std::string err = "unberührt";
  ZpRender render;
  ASSERT_TRUE(render.open(
      "surround", [](float*, int frames) { return frames; }, err));
  EXPECT_EQ(err, "unberührt");
  EXPECT_TRUE(render.isOpen);
  EXPECT_EQ(render.sampleRate, 44100);
  EXPECT_EQ(render.channels, 2);  // the server mixes the six channels down
  EXPECT_EQ(backend.lastFormat().channels, 2);
  EXPECT_EQ(render.periodMs, backend.period);
  EXPECT_TRUE(backend.prefilled);

  ZpCapture capture;
  ASSERT_TRUE(capture.open(
      "surround.in", [](const float*, int) {}, err));
  EXPECT_EQ(capture.sampleRate, 44100);
  EXPECT_EQ(capture.channels, 2);
  EXPECT_EQ(backend.lastFormat().channels, 2);

  // A requested format replaces the device's, in both directions; the server converts.
  ZpRender cable;
  ASSERT_TRUE(cable.open(
      "surround", [](float*, int frames) { return frames; }, err, 48000, 1));
  EXPECT_EQ(cable.sampleRate, 48000);
  EXPECT_EQ(cable.channels, 1);
  EXPECT_EQ(backend.lastFormat().sampleRate, 48000);
  EXPECT_EQ(backend.lastDevice(), "surround");
  ZpCapture converted;
  ASSERT_TRUE(converted.open(
      "mic", [](const float*, int) {}, err, 96000, 1));
  EXPECT_EQ(converted.sampleRate, 96000);
  EXPECT_EQ(converted.channels, 1);

  // A server that does not convert runs the stream in the device's format, and the stream says so.
  backend.convertsFormats = false;
  ZpCapture unconverted;
  ASSERT_TRUE(unconverted.open(
      "surround.in", [](const float*, int) {}, err, 48000, 2));
  EXPECT_EQ(unconverted.sampleRate, 44100);
  EXPECT_EQ(unconverted.channels, 6);
}

// A pass plays what the callback delivered. Silence follows only where the stream would run dry within one period
// (10 ms, 480 frames) and the pass came without a nudge; only such a pass counts an underrun. Otherwise the frames
// missing are asked for again.
TEST_F(FakeStreams, SilenceOnlyWhereTheStreamRunsDry) {
  struct Case {
    const char* label;
    bool withPull;
    int extraFrames;  // returned beyond (positive) or short of (negative) the 480 asked
    int queued;       // frames the stream still holds in each pass
    int played;       // frames each pass plays
    bool underrunEveryPass;
    bool nudged = false;  // the callback nudges the stream, so every pass after the first comes at a nudge
  };
  const Case cases[] = {
      {"pull returns 0, plenty queued", true, -480, 4800, 0, false},
      {"pull returns 0, queue empty", true, -480, 0, 480, true},
      {"pull returns 0, a third of a period queued", true, -480, 160, 320, true},
      {"pull one short, plenty queued", true, -1, 4800, 479, false},
      {"pull one short, queue empty", true, -1, 0, 480, true},
      {"pull one short, one frame short of a period queued", true, -1, 2, 479, false},
      {"pull returns all, queue empty", true, 0, 0, 480, false},
      {"pull returns more, queue empty", true, 5, 0, 480, false},
      {"no pull, plenty queued", false, 0, 4800, 0, false},
      {"no pull, queue empty", false, 0, 0, 480, true},
      {"at nudges: pull returns 0, queue empty", true, -480, 0, 0, false, true},
      {"at nudges: pull one short, queue empty", true, -1, 0, 479, false, true},
      {"at nudges: pull returns all, queue empty", true, 0, 0, 480, false, true},
  };
  for (const Case& c : cases) {
    backend.renderPasses = 0;
    backend.queuedFrames = c.queued;
    ZpRender render;
    std::string err;
    ZpRender::Pull pull;
    if (c.withPull) {
      pull = [&c, &render](float* block, int frames) {
        if (c.nudged) render.nudge();
        std::fill_n(block, frames * 2, 0.25f);
        return frames + c.extraFrames;
      };
    }
    ASSERT_TRUE(render.open("spk", pull, err)) << c.label;
    ASSERT_TRUE(eventually([&] { return backend.renderPasses >= 20; })) << c.label;
    render.close();
    const int passes = backend.renderPasses;
    if (c.nudged) {
      EXPECT_LE(render.underruns, 1u) << c.label;  // the first pass came without a nudge
      EXPECT_GE(backend.nudges, passes - 1) << c.label;
    } else {
      EXPECT_EQ(render.underruns, c.underrunEveryPass ? static_cast<uint32_t>(passes) : 0u) << c.label;
    }
    // The block plays as the callback left it; without a callback it is silence.
    const std::vector<float> block = backend.lastBlock();
    ASSERT_EQ(block.size(), static_cast<size_t>(c.played) * 2) << c.label;
    for (float sample : block) ASSERT_EQ(sample, c.withPull ? 0.25f : 0.0f) << c.label;
  }
}

// Silence the server played on its own counts as well, once per report.
TEST_F(FakeStreams, UnderrunsIncludeTheServersOwn) {
  backend.underflows = 3;
  ZpRender render;
  std::string err;
  ASSERT_TRUE(render.open(
      "spk", [](float*, int frames) { return frames; }, err));
  ASSERT_TRUE(eventually([&] { return backend.underflows == 0 && backend.renderPasses >= 5; }));
  render.close();
  EXPECT_EQ(render.underruns, 3u);
}

TEST_F(FakeStreams, CloseAndReopen) {
  ZpRender render;
  render.close();  // never opened
  render.close();

  std::string err;
  auto oldState = std::make_shared<int>(0);
  std::atomic<int> oldCalls{0};
  ASSERT_TRUE(render.open(
      "spk",
      [&oldCalls, oldState](float*, int frames) {
        ++oldCalls;
        return frames;
      },
      err));
  ASSERT_TRUE(eventually([&] { return oldCalls > 0; }));

  // A second open closes and releases the first stream before it looks the new device up, and drops its callback.
  std::atomic<int> newCalls{0};
  ASSERT_TRUE(render.open(
      "surround",
      [&newCalls](float*, int frames) {
        ++newCalls;
        return frames;
      },
      err));
  EXPECT_EQ(backend.livePortsAtLookup, 1);
  const int oldAfterReopen = oldCalls;
  EXPECT_EQ(oldState.use_count(), 1);
  ASSERT_TRUE(eventually([&] { return newCalls > 0; }));
  EXPECT_EQ(oldCalls, oldAfterReopen);
  EXPECT_EQ(backend.livePorts, 1);

  // A failing open leaves the stream closed, not running on the old device.
  backend.failAt = Step::Initialize;
  EXPECT_FALSE(render.open(
      "spk", [](float*, int frames) { return frames; }, err));
  EXPECT_FALSE(render.isOpen);
  const int newAfterFailure = newCalls;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(newCalls, newAfterFailure);

  render.close();
  render.close();
  EXPECT_EQ(backend.livePorts, 0);
}

TEST_F(FakeStreams, CapturePackets) {
  backend.packets = {{100, 0.5f, false}, {50, 0.7f, true}, {0, 0.1f, false}, {30, -0.25f, false}};
  struct Block {
    int frames;
    float first;
    float last;
  };
  std::mutex mutex;
  std::vector<Block> blocks;
  std::vector<size_t> blocksAtPushed;  // the blocks pushed so far, each time the pushed hook ran
  ZpCapture capture;
  capture.pushed = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    blocksAtPushed.push_back(blocks.size());
  };
  std::string err;
  ASSERT_TRUE(capture.open(
      "",
      [&](const float* block, int frames) {
        std::lock_guard<std::mutex> lock(mutex);
        blocks.push_back({frames, block[0], block[frames * 2 - 1]});
      },
      err));
  ASSERT_TRUE(eventually([&] { return backend.releasedPackets == 4; }));
  capture.close();

  // The silent packet arrives as zeros, the empty one not at all; every packet is given back.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].frames, 100);
  EXPECT_EQ(blocks[0].first, 0.5f);
  EXPECT_EQ(blocks[1].frames, 50);
  EXPECT_EQ(blocks[1].first, 0.0f);
  EXPECT_EQ(blocks[1].last, 0.0f);
  EXPECT_EQ(blocks[2].frames, 30);
  EXPECT_EQ(blocks[2].last, -0.25f);
  // The hook follows each wake-up's packets (one per wake-up here), and not the wake-up of the empty packet.
  EXPECT_EQ(blocksAtPushed, (std::vector<size_t>{1, 2, 3}));

  // Without a callback the stream still drains.
  backend.releasedPackets = 0;
  ASSERT_TRUE(capture.open("mic", nullptr, err));
  EXPECT_TRUE(eventually([&] { return backend.releasedPackets == 4; }));
}

// Silent packets come from one zero block made at open for the stream's largest packet: one at that bound arrives
// whole; one beyond it (a server breaking its own bound) arrives in pieces of the bound, never read past the block.
TEST_F(FakeStreams, SilentPacketsUpToTheStreamsBound) {
  struct Case {
    int frames;
    std::vector<int> pushed;
  };
  const Case cases[] = {{1, {1}}, {1000, {1000}}, {1001, {1000, 1}}, {2500, {1000, 1000, 500}}};
  backend.maxPacketFrames = 1000;
  for (const Case& c : cases) {
    backend.packets = {{c.frames, 0.9f, true}};
    backend.releasedPackets = 0;
    std::mutex mutex;
    std::vector<int> pushed;
    bool allZero = true;
    ZpCapture capture;
    std::string err;
    ASSERT_TRUE(capture.open(
        "mic",
        [&](const float* block, int frames) {
          std::lock_guard<std::mutex> lock(mutex);
          pushed.push_back(frames);
          for (int i = 0; i < frames * 2; i++) allZero = allZero && block[i] == 0.0f;
        },
        err));
    ASSERT_TRUE(eventually([&] { return backend.releasedPackets == 1; }));
    capture.close();
    EXPECT_EQ(pushed, c.pushed) << c.frames << " frames";
    EXPECT_TRUE(allZero) << c.frames << " frames";
  }
}

TEST_F(FakeStreams, NoCallbackAfterClose) {
  std::atomic<int> calls{0};
  ZpRender render;
  std::string err;
  ASSERT_TRUE(render.open(
      "spk",
      [&](float*, int frames) {
        ++calls;
        return frames;
      },
      err));
  ASSERT_TRUE(eventually([&] { return calls > 3; }));
  render.close();
  const int atClose = calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(calls, atClose);
  EXPECT_EQ(backend.livePorts, 0);
}

}  // namespace
