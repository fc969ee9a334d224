#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rvc_test_models.h"
#include "support/poll_with_sleeps.h"
#include "voice/core/polyphase_resampler.h"
#include "voice/neural/onnx_rvc_model.h"
#include "voice/signals.h"

namespace {

namespace fs = std::filesystem;
using rvctest::baseDir;
using rvctest::kFixedHz;
using rvctest::ScopedEnv;
using rvctest::voicePath;

constexpr int kBlock = 480;  // 10 ms at 48 kHz, as a capture packet

// Waits up to 30 s for cond; the slow part is one stand-in conversion, which takes milliseconds to a second.
template <typename Cond>
bool waitFor(Cond cond) {
  return zptest::pollWithSleepsUntil(cond, std::chrono::seconds(30), std::chrono::milliseconds(10));
}

// Standard error goes to a file of its own while this lives, so a test can wait for a line another thread writes.
class StderrToFile {
 public:
  StderrToFile() : path_(fs::temp_directory_path() / ("zp-stderr-" + std::to_string(::getpid()))) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    fs::remove(path_);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;
  std::string text() const {
    std::ifstream in(path_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  fs::path path_;
  int saved_ = -1;
};

// A temporary model folder whose base models come from a stand-in base folder through ZP_BASE_MODEL_DIR.
struct ModelFolder {
  explicit ModelFolder(const char* base = "base")
      : path(fs::temp_directory_path() / ("zp-rvcmodel-" + std::to_string(::getpid()) + "-" + std::to_string(n++))),
        baseEnv("ZP_BASE_MODEL_DIR", baseDir(base)) {
    fs::create_directories(path);
  }
  ~ModelFolder() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  fs::path path;
  ScopedEnv baseEnv;
  static inline int n = 0;
};

// A model set up as the engine sets one up: model folder, init with the device format, load.
std::unique_ptr<OnnxRvcModel> makeModel(const std::string& modelDir, const std::string& name, int channels, float rate,
                                        std::string& err, bool& ok) {
  auto m = std::make_unique<OnnxRvcModel>();
  m->modelDir = modelDir;
  m->init(channels, rate);
  testing::internal::CaptureStderr();
  ok = m->load(name, err);
  testing::internal::GetCapturedStderr();
  return m;
}

// Drives a model block by block like the capture thread. It counts the 16 kHz samples the model's input resampler
// has made with a resampler of its own, and once they reach one chunk and its look-ahead, it waits for the worker
// before the next block, so the block where the converted audio starts is known.
class CaptureDriver {
 public:
  CaptureDriver(OnnxRvcModel& model, int channels, int rate)
      : model_(model), channels_(channels), mirror_(rate, 16000, 16) {}

  // Processes one block; returns false when the worker did not finish a chunk that it had all the input for.
  bool block(const std::vector<float>& in, std::vector<float>& out) {
    out = in;
    model_.process(out.data(), static_cast<int>(in.size()) / channels_);
    std::vector<float> mono(in.size() / channels_);
    for (size_t f = 0; f < mono.size(); f++) {
      float sum = 0.0f;
      for (int c = 0; c < channels_; c++) sum += in[f * channels_ + c];
      mono[f] = sum / static_cast<float>(channels_);
    }
    scratch_.clear();
    produced_ += mirror_.push(mono.data(), mono.size(), scratch_);
    const size_t need = static_cast<size_t>(model_.conv.chunkSamples) + OnnxRvcModel::kLookAhead;
    if (produced_ >= need && model_.chunksDone.load() == 0) return waitFor([&] { return model_.chunksDone > 0; });
    return true;
  }
  size_t produced() const { return produced_; }
  // Starts counting afresh, as the model does after an init.
  void restart() {
    mirror_.reset();
    produced_ = 0;
  }

 private:
  OnnxRvcModel& model_;
  int channels_;
  PolyphaseResampler mirror_;
  std::vector<float> scratch_;
  size_t produced_ = 0;
};

// Interleaved stereo: a 440 Hz tone on the left, noise on the right.
std::vector<float> stereoInput(int frames, uint32_t seed) {
  const std::vector<float> left = testsig::sine(440.0, 0.3, frames);
  const std::vector<float> right = testsig::noise(frames, 0.1, seed);
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  for (int f = 0; f < frames; f++) {
    out[2 * f] = left[f];
    out[2 * f + 1] = right[f];
  }
  return out;
}

// Result of driving a model until its converted audio has played for `wetFrames` frames.
struct DriveResult {
  bool channelsEqual = true;  // every converted frame the same on all channels
  bool workerKeptUp = true;
  size_t producedAtWet = 0;  // 16 kHz samples made up to and including the first converted block
  std::vector<float> wet;    // channel 0 of the converted blocks
};

DriveResult drive(OnnxRvcModel& m, CaptureDriver& driver, int channels, const std::vector<float>& input,
                  size_t wetFrames) {
  DriveResult run;
  std::vector<float> in(static_cast<size_t>(kBlock) * channels);
  std::vector<float> out;
  size_t at = 0;
  while (run.wet.size() < wetFrames) {
    for (float& x : in) x = input[at++ % input.size()];
    const bool wasWet = m.chunksDone.load() > 0;
    if (!driver.block(in, out)) {
      run.workerKeptUp = false;
      return run;
    }
    // The worker may finish the first chunk while the block that completes it is still in the model: that block
    // then plays converted audio already. A changed block is a converted one; an unchanged one before is dry.
    if (!wasWet && out == in) continue;
    if (run.wet.empty()) run.producedAtWet = driver.produced();
    for (int f = 0; f < kBlock; f++) {
      run.wet.push_back(out[static_cast<size_t>(f) * channels]);
      for (int c = 1; c < channels; c++) {
        run.channelsEqual = run.channelsEqual && out[static_cast<size_t>(f) * channels + c] == run.wet.back();
      }
    }
  }
  return run;
}

TEST(OnnxRvcModel, UnchangedUntilTheFirstChunkThenTheConvertedToneOnEveryChannel) {
  struct Case {
    const char* offsetFile;  // text of the voice's ".semitones", nullptr: none
    float userShift;
    double semitones;  // the pitch expected, relative to the stand-in's own
  };
  const Case cases[] = {{nullptr, 0, 0}, {nullptr, 7, 7}, {"3", -3, 0}, {"-5", 0, -5}, {nullptr, -30, -12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.offsetFile ? c.offsetFile : "-") + " " + std::to_string(c.userShift));
    ModelFolder dir;
    fs::copy_file(voicePath("voice_sine"), dir.file("stimme.onnx"));
    if (c.offsetFile) std::ofstream(dir.file("stimme.semitones")) << c.offsetFile;
    std::string err;
    bool ok = false;
    auto m = makeModel(dir.path.string(), "stimme", 2, 48000.0f, err, ok);
    ASSERT_TRUE(ok) << err;
    m->setPitchSemitones(c.userShift);
    CaptureDriver driver(*m, 2, 48000);
    const DriveResult run = drive(*m, driver, 2, stereoInput(48000, 7), 48000);
    ASSERT_TRUE(run.workerKeptUp);
    // 1000 ms of chunk and 20 ms of look-ahead at 16 kHz: 16320 samples, about 102 blocks. The converted audio
    // starts with the block that completes them or the next one (160 samples each); nothing changes before.
    EXPECT_GE(run.producedAtWet, 16320u);
    EXPECT_LT(run.producedAtWet, 16320u + 2 * 160u);
    EXPECT_TRUE(run.channelsEqual);
    const double hz = testsig::peakFrequency(run.wet, 960, 46080, 48000.0, 100.0, 1000.0);
    EXPECT_NEAR(hz, kFixedHz * std::pow(2.0, c.semitones / 12.0), 0.5);
    // The first chunk fades in from silence over 10 ms.
    EXPECT_LT(testsig::rms(run.wet, 0, 48), 0.05);
    EXPECT_GT(testsig::rms(run.wet, 480, 4800), 0.3);
  }
}

TEST(OnnxRvcModel, ConvertsAtEveryDeviceRate) {
  for (const int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000}) {
    SCOPED_TRACE(rate);
    std::string err;
    bool ok = false;
    auto m = makeModel(baseDir("base"), voicePath("voice_sine"), 2, static_cast<float>(rate), err, ok);
    ASSERT_TRUE(ok) << err;
    CaptureDriver driver(*m, 2, rate);
    const DriveResult run = drive(*m, driver, 2, stereoInput(rate, 7), static_cast<size_t>(rate / 2));
    ASSERT_TRUE(run.workerKeptUp);
    EXPECT_GE(run.producedAtWet, 16320u);
    const double hz = testsig::peakFrequency(run.wet, static_cast<size_t>(rate / 50), static_cast<size_t>(rate / 2),
                                             rate, 100.0, 1000.0);
    EXPECT_NEAR(hz, kFixedHz, 0.5);
  }
}

TEST(OnnxRvcModel, LoadResolvesNamesInTheModelFolder) {
  ModelFolder dir;
  fs::copy_file(voicePath("voice_sine"), dir.file("jonas.onnx"));
  fs::copy_file(voicePath("voice_sine"), dir.file("plain"));
  struct Case {
    std::string name;
    std::string path;
  };
  const Case cases[] = {{"jonas", dir.file("jonas.onnx")},
                        {"jonas.onnx", dir.file("jonas.onnx")},
                        {dir.file("plain"), dir.file("plain")}};
  OnnxRvcModel m;
  m.modelDir = dir.path.string();
  m.init(2, 48000.0f);
  EXPECT_EQ(m.kind(), "rvc-onnx");
  EXPECT_EQ(m.current(), "");
  EXPECT_EQ(m.latencySamples(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m.load(c.name, err)) << err;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.current(), c.path);
    EXPECT_NE(log.find("[rvc] Stimme geladen: " + c.path + " (chunk 1000 ms, provider=cpu)\n"), std::string::npos)
        << log;
  }
  std::string err;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.load("fehlt", err));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("ORT CreateSession: ", 0), 0u) << err;
  EXPECT_NE(err.find(dir.file("fehlt.onnx")), std::string::npos) << err;
  EXPECT_FALSE(m.ready);
  EXPECT_FALSE(m.worker.joinable());
}

TEST(OnnxRvcModel, DefaultModelFolder) {
  struct Case {
    std::optional<std::string> modelDir;
    std::optional<std::string> dataHome;
    std::string expected;
  };
  const Case cases[] = {
      {"/srv/stimmen", "/srv/data", "/srv/stimmen"},
      {"", "/srv/data", "/srv/data/zirpomat/models"},
      {std::nullopt, std::nullopt, "/home/tester/.local/share/zirpomat/models"},
      {std::nullopt, "data", "/home/tester/.local/share/zirpomat/models"},
  };
  ScopedEnv home("HOME", "/home/tester");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv dir("ZP_MODEL_DIR", c.modelDir);
    ScopedEnv data("XDG_DATA_HOME", c.dataHome);
    EXPECT_EQ(OnnxRvcModel().modelDir, c.expected);
  }
}

TEST(OnnxRvcModel, FailedWarmUpIsAFailedLoad) {
  std::string err;
  bool ok = true;
  auto m = makeModel(baseDir("base"), voicePath("voice_empty"), 2, 48000.0f, err, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "voice: Ausgabe ohne Samples");
  EXPECT_FALSE(m->ready);
  EXPECT_FALSE(m->worker.joinable());
  EXPECT_EQ(m->latencySamples(), 0);
  std::vector<float> block = stereoInput(kBlock, 3);
  const std::vector<float> before = block;
  m->process(block.data(), kBlock);
  EXPECT_EQ(block, before);
}

TEST(OnnxRvcModel, ChunksAreCutFromTheInputAndJoinedByTheCrossfade) {
  // The stand-in pitch follows the loudest mel band, which sees the history, and the stand-in voice's level follows
  // the content features, which see the chunk and its look-ahead: every chunk's output depends on the samples it got.
  std::string err;
  bool ok = false;
  auto m = makeModel(baseDir("base_follow"), voicePath("voice_level"), 1, 48000.0f, err, ok);
  ASSERT_TRUE(ok) << err;
  const size_t c = static_cast<size_t>(m->conv.chunkSamples);
  ASSERT_EQ(c, 16000u);
  // Two chunks and the look-ahead of the second at 16 kHz: a tone whose pitch and level change every 10 ms.
  std::vector<float> input(2 * c + 320);
  double phase = 0;
  for (size_t i = 0; i < input.size(); i++) {
    const size_t step = i / 160;
    phase += 2.0 * testsig::kPi * (200.0 + 37.0 * static_cast<double>(step % 13)) / 16000.0;
    input[i] = static_cast<float>((0.2 + 0.03 * static_cast<double>(step % 7)) * std::sin(phase));
  }
  // The test stands in for the capture thread: it writes the input ring and reads the output ring itself.
  ASSERT_EQ(m->inRing->write(input.data(), input.size()), input.size());
  m->wake = true;
  ASSERT_TRUE(waitFor([&] { return m->chunksDone == 2; }));
  std::vector<float> played(m->outRing->available());
  m->outRing->read(played.data(), played.size());

  // The same two windows through a converter of their own (its noise in step after a warm-up of its own), the
  // first faded in, the second blended with the first one's last 10 ms, then resampled to 48 kHz.
  RvcConverter ref;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ref.init(baseDir("base_follow"), err) && ref.loadVoice(voicePath("voice_level"), err)) << err;
  testing::internal::GetCapturedStderr();
  std::vector<float> first(c + 960, 0.0f);
  std::vector<float> o1, o2;
  ASSERT_TRUE(ref.convertChunk(first.data(), o1, err)) << err;
  std::copy_n(input.begin(), c + 320, first.begin() + 640);
  ASSERT_TRUE(ref.convertChunk(first.data(), o1, err)) << err;
  ASSERT_TRUE(ref.convertChunk(input.data() + c - 640, o2, err)) << err;
  ASSERT_EQ(o1.size(), 40000u);
  ASSERT_EQ(o2.size(), 40000u);
  const std::vector<float> tail(o1.end() - 400, o1.end());
  ASSERT_GT(testsig::rms(tail, 0, 400), 0.02);
  for (int i = 0; i < 400; i++) {
    const float g = static_cast<float>(i) / 400;
    o1[i] = g * o1[i];
    o2[i] = g * o2[i] + (1.0f - g) * tail[i];
  }
  PolyphaseResampler toDevice(40000, 48000, 12);
  std::vector<float> expected;
  toDevice.push(o1.data(), o1.size(), expected);
  toDevice.push(o2.data(), o2.size(), expected);
  ASSERT_EQ(played.size(), expected.size());
  for (size_t i = 0; i < played.size(); i++) ASSERT_NEAR(played[i], expected[i], 1e-6) << i;
}

TEST(OnnxRvcModel, FailedChunkPlaysAsSilenceOfItsLength) {
  std::string err;
  bool ok = false;
  auto m = makeModel(baseDir("base"), voicePath("voice_sine"), 1, 48000.0f, err, ok);
  ASSERT_TRUE(ok) << err;
  // A voice session that refuses the chunk's 100 frames, swapped in while the worker is stopped.
  m->stopWorker();
  auto fixed = std::make_shared<OrtSessionImpl>();
  ASSERT_TRUE(fixed->load(voicePath("voice_fixed200"), err, "cpu")) << err;
  m->conv.voice = fixed;
  m->init(1, 48000.0f);
  ASSERT_TRUE(m->worker.joinable());

  const std::vector<float> input = testsig::sine(300.0, 0.5, 16320, 16000.0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(m->inRing->write(input.data(), input.size()), input.size());
  m->wake = true;
  const bool done = waitFor([&] { return m->chunksDone == 1; });
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done);
  EXPECT_EQ(log.rfind("[rvc] Chunk-Fehler: voice: ", 0), 0u) << log;
  EXPECT_EQ(rvctest::countOf(log, "\n"), 1u) << log;
  EXPECT_TRUE(log.ends_with("\n")) << log;
  EXPECT_GT(m->lastChunkMs.load(), 0.0);

  // 2.5 × 16000 samples of silence at 40 kHz, resampled to the device rate.
  PolyphaseResampler toDevice(40000, 48000, 12);
  const std::vector<float> zeros(40000, 0.0f);
  std::vector<float> expected;
  toDevice.push(zeros.data(), zeros.size(), expected);
  std::vector<float> played(m->outRing->available());
  m->outRing->read(played.data(), played.size());
  EXPECT_EQ(played.size(), expected.size());
  EXPECT_EQ(played, std::vector<float>(played.size(), 0.0f));
}

TEST(OnnxRvcModel, LatencyEstimate) {
  std::string err;
  bool ok = false;
  auto m = makeModel(baseDir("base"), voicePath("voice_sine"), 2, 48000.0f, err, ok);
  ASSERT_TRUE(ok) << err;
  // Empty rings: chunk and look-ahead, (16000 + 320) × 3, plus the last conversion of 250 ms at 48 kHz.
  EXPECT_EQ(m->latencySamples(), 48960);
  m->lastChunkMs = 250.0;
  EXPECT_EQ(m->latencySamples(), 60960);

  // Once converted audio plays, outRing holds nearly a whole chunk, yet the delay is what the driver sees, and it
  // stays while blocks go on: the first input sample comes out at the start of the first converted block, one block
  // before producedAtWet input samples at 16 kHz were made.
  m->init(2, 48000.0f);
  CaptureDriver driver(*m, 2, 48000);
  const DriveResult run = drive(*m, driver, 2, stereoInput(48000, 3), 20 * kBlock);
  ASSERT_TRUE(run.workerKeptUp);
  ASSERT_GT(m->outRing->available(), 30000u);
  const double firstWetFrame = 3.0 * static_cast<double>(run.producedAtWet) - kBlock;
  EXPECT_NEAR(m->latencySamples(), firstWetFrame, kBlock);
  EXPECT_GE(m->latencySamples(), 48960);
}

TEST(OnnxRvcModel, RefusedDeviceRatePassesTheAudioUnchanged) {
  std::string err;
  bool ok = false;
  auto m = makeModel(baseDir("base"), voicePath("voice_sine"), 2, 48000.0f, err, ok);
  ASSERT_TRUE(ok) << err;
  testing::internal::CaptureStderr();
  m->init(2, 44101.0f);  // shares no grid with 16 kHz: the factors 16000 and 44101
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[rvc] Resampler-Fehler: Resampler: unplausibles Verhältnis\n");
  EXPECT_EQ(m->inRs, nullptr);
  EXPECT_EQ(m->outRs, nullptr);
  EXPECT_FALSE(m->worker.joinable());
  EXPECT_EQ(m->latencySamples(), 0);
  const std::vector<float> input = stereoInput(441 * 300, 5);  // 3 s
  bool unchanged = true;
  for (size_t at = 0; at < input.size(); at += 2 * 441) {
    std::vector<float> block(input.begin() + static_cast<std::ptrdiff_t>(at),
                             input.begin() + static_cast<std::ptrdiff_t>(at + 2 * 441));
    const std::vector<float> before = block;
    m->process(block.data(), 441);
    unchanged = unchanged && block == before;
  }
  EXPECT_TRUE(unchanged);
  EXPECT_EQ(m->chunksDone, 0);

  // An accepted rate later starts the worker again.
  m->init(2, 48000.0f);
  ASSERT_TRUE(m->worker.joinable());
  CaptureDriver driver(*m, 2, 48000);
  const DriveResult run = drive(*m, driver, 2, stereoInput(48000, 9), 4800);
  EXPECT_TRUE(run.workerKeptUp);
  // Unchanged until the first chunk is converted.
  EXPECT_GE(run.producedAtWet, 16320u);
}

TEST(OnnxRvcModel, RestartPlaysNoAudioOfTheSessionBefore) {
  // The following pitch model finds no pitch in silence, so converted silence is silence.
  std::string err;
  bool ok = false;
  auto m = makeModel(baseDir("base_follow"), voicePath("voice_sine"), 2, 48000.0f, err, ok);
  ASSERT_TRUE(ok) << err;
  CaptureDriver driver(*m, 2, 48000);
  const std::vector<float> tone = testsig::interleave(testsig::sine(300.0, 0.5, 48000), 2);
  const DriveResult first = drive(*m, driver, 2, tone, 4800);
  ASSERT_TRUE(first.workerKeptUp);
  ASSERT_GT(testsig::rms(first.wet, 480, 4800), 0.1);
  ASSERT_GT(m->outRing->available(), 20000u);

  // Audio stops and starts again: everything of the first session goes.
  m->init(2, 48000.0f);
  EXPECT_EQ(m->chunksDone, 0);
  EXPECT_EQ(m->outRing->available(), 0u);
  EXPECT_EQ(m->inRing->available(), 0u);
  // The measured conversion time stays: it is no audio.
  EXPECT_EQ(m->latencySamples(), static_cast<int>(48960.0 + 48.0 * m->lastChunkMs.load()));
  driver.restart();
  const std::vector<float> silence(static_cast<size_t>(kBlock) * 2, 0.0f);
  const DriveResult second = drive(*m, driver, 2, silence, 48000 * 2);
  ASSERT_TRUE(second.workerKeptUp);
  EXPECT_GE(second.producedAtWet, 16320u);
  double peak = 0;
  for (float x : second.wet) peak = std::max(peak, static_cast<double>(std::abs(x)));
  EXPECT_EQ(peak, 0.0);
}

TEST(OnnxRvcModel, OutputRingHoldsThreeLongChunksAtHighRates) {
  ScopedEnv chunk("ZP_RVC_CHUNK_MS", "4000");
  std::string err;
  bool ok = false;
  auto m = makeModel(baseDir("base"), voicePath("voice_sine"), 1, 96000.0f, err, ok);
  ASSERT_TRUE(ok) << err;
  ASSERT_EQ(m->conv.chunkSamples, 64000);
  CaptureDriver driver(*m, 1, 96000);
  const std::vector<float> tone = testsig::sine(300.0, 0.5, 96000, 96000.0);
  testing::internal::CaptureStderr();
  std::vector<float> in(960), out;
  size_t at = 0;
  while (m->chunksDone == 0) {
    for (float& x : in) x = tone[at++ % tone.size()];
    ASSERT_TRUE(driver.block(in, out));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("Ausgangs-FIFO voll"), std::string::npos) << log;
  // One 4 s chunk at 96 kHz is 384000 samples, all kept.
  EXPECT_GT(m->outRing->available(), 383000u);
}

TEST(OnnxRvcModel, SetPitchSemitones) {
  ModelFolder dir;
  fs::copy_file(voicePath("voice_sine"), dir.file("hoch.onnx"));
  std::ofstream(dir.file("hoch.semitones")) << "3";
  fs::copy_file(voicePath("voice_sine"), dir.file("neutral.onnx"));
  struct Case {
    const char* voice;
    float shift;
    float stored;
    double factor;
  };
  const Case cases[] = {
      {"neutral", 30, 12, 2.0},           {"neutral", -30, -12, 0.5}, {"neutral", 7, 7, std::pow(2.0, 7.0 / 12.0)},
      {"neutral", std::nanf(""), 0, 1.0}, {"hoch", -3, -3, 1.0},      {"hoch", 12, 12, std::pow(2.0, 15.0 / 12.0)},
  };
  OnnxRvcModel m;
  m.modelDir = dir.path.string();
  m.init(2, 48000.0f);
  std::string loaded;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.voice) + " " + std::to_string(c.shift));
    if (loaded != c.voice) {
      std::string err;
      testing::internal::CaptureStderr();
      ASSERT_TRUE(m.load(c.voice, err)) << err;
      testing::internal::GetCapturedStderr();
      loaded = c.voice;
      // A load resets the user's shift.
      EXPECT_EQ(m.pitchSemitones, 0.0f);
    }
    m.setPitchSemitones(c.shift);
    if (!std::isnan(c.shift)) {
      EXPECT_EQ(m.pitchSemitones, c.stored);
    }
    EXPECT_NEAR(m.conv.f0Factor.load(), c.factor, 1e-5);
  }
}

// Threads of this process now.
size_t threadCount() {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) n += entry.is_directory() ? 1 : 0;
  return n;
}

// The destructor finds the worker in the middle of a conversion and returns only after it ended: the worker thread
// and the voice session's threads are gone when it returns, and the conversion finished without an error.
TEST(OnnxRvcModel, DestroyedDuringASlowConversion) {
  std::string err;
  bool ok = false;
  // The base sessions stay cached for the process: made once before the threads are counted.
  makeModel(baseDir("base"), voicePath("voice_sine"), 2, 48000.0f, err, ok).reset();
  ASSERT_TRUE(ok) << err;
  // Threads that started to end before (on a loaded machine they linger for a while) are not counted.
  size_t threadsBefore = threadCount();
  ASSERT_TRUE(zptest::pollWithSleepsUntil(
      [&] {
        const size_t now = threadCount();
        const bool settled = now == threadsBefore;
        threadsBefore = now;
        return settled;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(100)));
  // 1.1 s of input at 48 kHz: the worker takes a chunk of 16320 samples at 16 kHz, leaving at most 1280 in the ring
  // until the conversion is done and it reads on.
  const std::vector<float> tone = testsig::interleave(testsig::sine(300.0, 0.5, 52800), 2);
  constexpr uint64_t kLeftWhileConverting = 52800 / 3 - 16320;
  bool caught = false;
  for (int attempt = 0; attempt < 10 && !caught; attempt++) {
    auto m = makeModel(baseDir("base"), voicePath("voice_slow"), 2, 48000.0f, err, ok);
    ASSERT_TRUE(ok) << err;
    std::vector<float> block(static_cast<size_t>(kBlock) * 2);
    for (size_t at = 0; at < tone.size(); at += block.size()) {
      std::copy_n(tone.begin() + static_cast<std::ptrdiff_t>(at), block.size(), block.begin());
      m->process(block.data(), kBlock);
    }
    ASSERT_TRUE(waitFor([&] { return m->inRing->available() <= kLeftWhileConverting; }));
    // A descheduled test may find the conversion done already; then it tries again with a new model.
    caught = m->chunksDone == 0 && m->inRing->available() > 0;
    testing::internal::CaptureStderr();
    m.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(threadCount(), threadsBefore);
  }
  EXPECT_TRUE(caught) << "no attempt destroyed the model while it converted";
}

// Input the rings refuse never plays, so it is no delay: after both rings refused samples, the figure is still the
// delay at which a tone comes out.
TEST(OnnxRvcModel, DelayAfterBothRingsRefusedIsTheDelayOfATone) {
  std::string err;
  bool ok = false;
  auto m = makeModel(baseDir("base"), voicePath("voice_level"), 2, 48000.0f, err, ok);
  ASSERT_TRUE(ok) << err;
  // The worker has read all input and converted every chunk it completed: it found inRing empty since the last block.
  // Rarely it cleared the flag just after a block came and still converts that block's chunk, seen a block later.
  const auto workerIdle = [&] { return !m->wake && m->inRing->available() == 0; };
  StderrToFile captured;
  const auto logged = [&](const char* warning) { return captured.text().find(warning) != std::string::npos; };
  // outRing has its least size, 5.5 s: three 1 s chunks need less.
  const auto outRingFull = [&] { return m->outRing->available() == OnnxRvcModel::kOutRingMinFloats - 1; };
  // Blocks of silence written far faster than the worker converts: inRing takes 8 s of each. With nothing played
  // after a block, the 8 s the worker then converts overfill outRing. But every frame of a block plays converted audio
  // that the worker may have put in outRing while the block was still in the model, so only the first block is long
  // (40 s), to make sure inRing refuses; the later ones are 12 s. On a loaded machine another block follows.
  constexpr int kLongFlood = 40 * 48000;
  constexpr int kShortFlood = 12 * 48000;
  const auto bothRefused = [&] { return logged("Eingangs-FIFO voll") && logged("Ausgangs-FIFO voll") && outRingFull(); };
  std::vector<float> flood(static_cast<size_t>(kLongFlood) * 2);
  for (int n = 0; n < 10 && !bothRefused(); n++) {
    std::fill(flood.begin(), flood.end(), 0.0f);
    m->process(flood.data(), logged("Eingangs-FIFO voll") ? kShortFlood : kLongFlood);
    // The worker reports refused input at most once a second.
    ASSERT_TRUE(waitFor([&] { return workerIdle() && (m->inDropped == 0 || logged("Eingangs-FIFO voll")); }))
        << captured.text();
  }
  ASSERT_TRUE(bothRefused()) << captured.text();

  // Then 100 ms blocks, silence and then a tone, each converted as soon as a chunk is complete; the tone comes out
  // after what waits in outRing. The first chunk after the flood finds outRing nearly full and loses its end, input
  // the figure already counted as waiting, which then plays sooner: the tone starts after the first chunk of these
  // blocks that outRing took whole and that leaves it holding the ten blocks until the next chunk. Every later chunk
  // then finds the room those ten blocks freed, and outRing never runs dry.
  constexpr int kSlice = 4800;
  const std::vector<float> silence(static_cast<size_t>(kSlice) * 2, 0.0f);
  const std::vector<float> tone = testsig::interleave(testsig::sine(440.0, 0.3, kSlice), 2);
  const auto outputRefusals = [&] {
    const std::string log = captured.text();
    size_t n = 0;
    for (size_t at = log.find("Ausgangs-FIFO voll"); at != std::string::npos;
         at = log.find("Ausgangs-FIFO voll", at + 1)) {
      n++;
    }
    return n;
  };
  int chunks = m->chunksDone;
  size_t refusals = outputRefusals();
  std::vector<float> block;
  int toneBlock = -1;
  int reported = -1;
  int64_t toneOut = -1;
  for (int b = 0; b < 300 && toneOut < 0; b++) {
    block = toneBlock >= 0 ? tone : silence;
    m->process(block.data(), kSlice);
    if (b == toneBlock) reported = m->latencySamples();
    for (int f = 0; f < kSlice && toneOut < 0; f++) {
      if (std::abs(block[static_cast<size_t>(f) * 2]) > 0.02f) toneOut = static_cast<int64_t>(b) * kSlice + f;
    }
    ASSERT_TRUE(waitFor(workerIdle));
    // The worker logs a refusal before it counts the chunk. The first block's wait also sees the flood's last chunks
    // done, which may find outRing with room; the chunks after it hold these blocks' input.
    const int chunksNow = m->chunksDone;
    const size_t refusalsNow = outputRefusals();
    if (toneBlock < 0 && b > 0 && chunksNow > chunks && refusalsNow == refusals &&
        m->outRing->available() >= 10 * static_cast<uint64_t>(kSlice)) {
      toneBlock = b + 1;
    }
    chunks = chunksNow;
    refusals = refusalsNow;
  }
  ASSERT_GE(toneBlock, 0) << "outRing never took a whole chunk with enough before it";
  ASSERT_GE(toneOut, 0) << "the tone never came out";
  // The level the voice follows is measured over 25 ms windows, so the onset shows up to one of them early.
  EXPECT_NEAR(reported, toneOut - static_cast<int64_t>(toneBlock) * kSlice, 1200);
}

// Input inRing refuses is no delay however the blocks cut it: after a minute of overload the frames taken in are
// those whose samples inRing kept. The capture thread's blocks are rarely a whole number of 16 kHz samples.
TEST(OnnxRvcModel, FramesInLeaveOutAllRefusedInput) {
  struct Case {
    float rate;
    int block;
  };
  // The long blocks reach the model's own pieces.
  const Case cases[] = {{48000.0f, 512}, {44100.0f, 512}, {48000.0f, 48000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, blocks of " + std::to_string(c.block));
    std::string err;
    bool ok = false;
    auto m = makeModel(baseDir("base"), voicePath("voice_sine"), 1, c.rate, err, ok);
    ASSERT_TRUE(ok) << err;
    // Without a worker nothing reads inRing: it fills in 8 s and refuses the rest.
    m->stopWorker();
    PolyphaseResampler mirror(static_cast<int>(c.rate), 16000, 16);
    const std::vector<float> tone = testsig::sine(300.0, 0.5, c.block, c.rate);
    std::vector<float> block, made;
    int64_t taken = 0;
    for (; taken < 60 * static_cast<int64_t>(c.rate); taken += c.block) {
      block = tone;
      mirror.push(block.data(), block.size(), made);
      m->process(block.data(), c.block);
    }
    const double refused = static_cast<double>(made.size() - m->inRing->available());
    ASSERT_GT(refused, 0.0);
    EXPECT_NEAR(static_cast<double>(m->framesIn), static_cast<double>(taken) - refused * c.rate / 16000.0, 1.0);
  }
}

TEST(OnnxRvcModel, DroppedInputIsReportedByTheWorkerAtMostOnceASecond) {
  std::string err;
  bool ok = false;
  auto m = makeModel(baseDir("base"), voicePath("voice_slow"), 2, 48000.0f, err, ok);
  ASSERT_TRUE(ok) << err;
  // While the worker converts, 10 s of input arrive: more than the 8.19 s the input ring holds.
  const std::vector<float> tone = testsig::interleave(testsig::sine(300.0, 0.5, kBlock), 2);
  std::vector<float> block(tone.size());
  const std::string head = "[rvc] Warnung: Eingangs-FIFO voll — ";
  std::string log;
  bool reported = false;
  {
    StderrToFile captured;
    for (int i = 0; i < 1000; i++) {
      block = tone;
      m->process(block.data(), kBlock);
    }
    // The worker takes the count before it writes its line: both must have happened.
    reported = waitFor([&] {
      const std::string text = captured.text();
      const size_t at = text.rfind(head);
      return m->inDropped == 0 && at != std::string::npos && text.find(" Samples verworfen\n", at) != std::string::npos;
    });
    log = captured.text();
  }
  ASSERT_TRUE(reported) << log;
  std::istringstream lines(log);
  int warnings = 0;
  for (std::string line; std::getline(lines, line);) {
    // Once the input stops the worker converts what its ring holds and nothing plays it: on a slow machine the output
    // ring fills and says so in its own line.
    if (line.rfind("[rvc] Warnung: Ausgangs-FIFO voll — ", 0) == 0) continue;
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
    ASSERT_TRUE(line.ends_with(" Samples verworfen")) << line;
    EXPECT_GT(std::stoul(line.substr(head.size())), 0u);
    warnings++;
  }
  // The drops came within a fraction of a second: one line, or two when the first fell in the middle of them.
  EXPECT_GE(warnings, 1);
  EXPECT_LE(warnings, 2);
}

}  // namespace
