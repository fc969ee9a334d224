/*
 * Loads small ONNX models through OrtSessionImpl and runs them with ortRun, checking names,
 * provider fallback, error texts, shapes and values. The helpers at the top load a session and
 * wrap vectors as tensors; VoiceInputs holds the data of a voice model and matches it to the
 * session's input names. The OrtSession and OrtRun tests check the wrapper itself. The
 * StandInModels tests check the models, so that other tests can trust the numbers they produce.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "voice/core/mel_extractor.h"
#include "voice/neural/ort_env.h"
#include "voice/neural/ort_run.h"
#include "voice/neural/ort_session.h"

namespace {

const std::string kModels = ZP_STAND_IN_MODEL_DIR;
const char* kDmlLine = "[rvc] DML-Registrierung fehlgeschlagen: ";

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed load
// the caller still gets a session, just not a usable one, and the test goes on with the failure
// recorded.
std::shared_ptr<OrtSessionImpl> loadOrFail(const std::string& path, const std::string& preference = "cpu") {
  auto session = std::make_shared<OrtSessionImpl>();
  std::string err;
  EXPECT_TRUE(session->load(path, err, preference)) << err;
  return session;
}

// The result only points into both vectors, so they must outlive the run; passing a temporary
// would leave dangling pointers. The final 1 is the ONNX element type for float32.
TensorIn floats(const std::vector<float>& v, const std::vector<int64_t>& shape) {
  return {v.data(), shape.data(), shape.size(), v.size(), 1};
}
// Same lifetime rule as for floats; 7 is the ONNX element type for int64.
TensorIn int64s(const std::vector<int64_t>& v, const std::vector<int64_t>& shape) {
  return {v.data(), shape.data(), shape.size(), v.size(), 7};
}

// The six voice inputs for T frames, all at one pitch.
struct VoiceInputs {
  // phone is stored frame by frame, 768 values each, while noise is stored channel by channel, 192
  // rows of t values. Any test that fills them by hand has to index accordingly.
  explicit VoiceInputs(int64_t t, float hz = 150.0f)
      : frames(t),
        phone(static_cast<size_t>(t) * 768, 0.0f),
        lengths{t},
        pitch(static_cast<size_t>(t), 100),
        pitchf(static_cast<size_t>(t), hz),
        sid{0},
        noise(static_cast<size_t>(t) * 192, 0.0f),
        phoneShape{1, t, 768},
        lengthsShape{1},
        frameShape{1, t},
        sidShape{1},
        noiseShape{1, 192, t} {}

  // Tensors and their positions in the session's input names.
  std::vector<TensorIn> tensors(const OrtSessionImpl& s, std::vector<int>& index) const {
    // This order must match the order of the tensors in the next list, since both are read with
    // the same i.
    const char* names[] = {"phone", "phone_lengths", "pitch", "pitchf", "sid", "noise"};
    const std::vector<TensorIn> all = {floats(phone, phoneShape), int64s(lengths, lengthsShape),
                                       int64s(pitch, frameShape), floats(pitchf, frameShape),
                                       int64s(sid, sidShape),     floats(noise, noiseShape)};
    std::vector<TensorIn> used;
    index.clear();
    for (size_t i = 0; i < 6; i++) {
      // Inputs are matched by name, so a model may list them in any order, and one it lacks is
      // left out. used and index stay parallel: for voice_shuffled, phone comes first in used and
      // gets index 5.
      for (size_t j = 0; j < s.inputNames.size(); j++) {
        if (s.inputNames[j] == names[i]) {
          used.push_back(all[i]);
          index.push_back(static_cast<int>(j));
        }
      }
    }
    return used;
  }

  int64_t frames;
  std::vector<float> phone;
  std::vector<int64_t> lengths;
  std::vector<int64_t> pitch;
  std::vector<float> pitchf;
  std::vector<int64_t> sid;
  std::vector<float> noise;
  std::vector<int64_t> phoneShape, lengthsShape, frameShape, sidShape, noiseShape;
};

// Runs the model's first output. The tensors point into in, which therefore has to stay alive and
// unchanged until ortRun returns.
bool runVoice(OrtSessionImpl& s, const VoiceInputs& in, std::vector<float>& out, std::vector<int64_t>& shape,
              std::string& err) {
  std::vector<int> index;
  const std::vector<TensorIn> tensors = in.tensors(s, index);
  return ortRun(s, tensors.data(), tensors.size(), index, 0, out, shape, err);
}

TEST(OrtSession, NamesInModelOrder) {
  struct Case {
    const char* file;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
  };
  // The shuffled voice and two_outputs, which lists "b" before "a", show that the order comes from
  // the model and is not sorted.
  const Case cases[] = {
      {"voices/voice_sine.onnx", {"phone", "phone_lengths", "pitch", "pitchf", "sid", "noise"}, {"audio"}},
      {"voices/voice_shuffled.onnx", {"noise", "sid", "pitchf", "pitch", "phone_lengths", "phone"}, {"audio"}},
      {"misc/two_outputs.onnx", {"b", "a"}, {"sum", "product"}},
      {"base/hubert_v2.onnx", {"audio"}, {"features"}},
      {"base/rmvpe.onnx", {"mel"}, {"salience"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto s = loadOrFail(kModels + "/" + c.file);
    EXPECT_EQ(s->provider, "cpu");
    EXPECT_EQ(s->inputNames, c.inputs);
    EXPECT_EQ(s->outputNames, c.outputs);
    // ASSERT on the size, because the loop below indexes the pointer array by the expected count.
    ASSERT_EQ(s->inputNamePtrs.size(), c.inputs.size());
    for (size_t i = 0; i < c.inputs.size(); i++) EXPECT_STREQ(s->inputNamePtrs[i], c.inputs[i].c_str());
    ASSERT_EQ(s->outputNamePtrs.size(), c.outputs.size());
    for (size_t i = 0; i < c.outputs.size(); i++) EXPECT_STREQ(s->outputNamePtrs[i], c.outputs[i].c_str());
  }
}

TEST(OrtSession, ProviderPreferenceTriesDirectMlThenCpu) {
  struct Case {
    const char* preference;
    bool dmlAttempt;
  };
  // An empty preference behaves like "auto": DirectML is tried first.
  const Case cases[] = {{"auto", true}, {"dml", true}, {"cpu", false}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preference);
    OrtSessionImpl s;
    std::string err;
    ::testing::internal::CaptureStderr();
    // The result is kept and checked only after the capture has ended. An ASSERT that left the
    // test with stderr still captured would make the next capture abort, as gtest allows one at a
    // time.
    const bool ok = s.load(kModels + "/misc/two_outputs.onnx", err, c.preference);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << err;
    // The provider is cpu even after a DirectML attempt, since the refused registration makes the
    // load fall back.
    EXPECT_EQ(s.provider, "cpu");
    if (c.dmlAttempt) {
      // The runtime's own refusal, as one whole line.
      EXPECT_EQ(log.rfind(kDmlLine, 0), 0u) << log;
      // Longer than the prefix plus the newline means that the runtime's message was really
      // appended.
      EXPECT_GT(log.size(), std::string(kDmlLine).size() + 1);
      EXPECT_EQ(log.back(), '\n');
    } else {
      EXPECT_EQ(log.find("DML"), std::string::npos) << log;
    }
  }
}

TEST(OrtSession, OptionsWithDirectMlFailHereAndWriteNothing) {
  OrtSessionOptions* options = nullptr;
  ASSERT_TRUE(OrtSessionImpl::makeOptions(&options, false));
  ASSERT_NE(options, nullptr);
  ortApi()->ReleaseSessionOptions(options);

  // A runtime without DirectML refuses the registration: logged, the options released, nothing written.
  auto* const untouched = reinterpret_cast<OrtSessionOptions*>(&options);
  // The variable's own address serves as a recognisable value that is compared but not
  // dereferenced. If makeOptions assigned anything on failure, null included, the comparison below
  // would notice.
  options = untouched;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(OrtSessionImpl::makeOptions(&options, true));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(options, untouched);
  EXPECT_EQ(log.rfind(kDmlLine, 0), 0u) << log;
  // A single newline shows that the failure is logged once and that the message does not break
  // over several lines.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(OrtSession, MissingFileFailsWithCreateSessionMessageAfterTheDirectMlLine) {
  const std::string path = kModels + "/voices/does_not_exist.onnx";
  // With "auto" the DirectML refusal is logged before the file is found missing; with "cpu" that
  // line must be absent.
  for (const char* preference : {"auto", "cpu"}) {
    SCOPED_TRACE(preference);
    OrtSessionImpl s;
    std::string err;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(s.load(path, err, preference));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("ORT CreateSession: ", 0), 0u) << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    // A failed load leaves no half-built state: the session stays null and the name list empty.
    EXPECT_EQ(s.session, nullptr);
    EXPECT_TRUE(s.inputNames.empty());
    EXPECT_EQ(log.find(kDmlLine) != std::string::npos, std::string(preference) != "cpu") << log;
  }
}

TEST(OrtSession, PathWithNonAsciiCharactersOpens) {
  // The folder name holds a space and umlauts and the file name more of them, so the whole path
  // has to reach the runtime unharmed. The process id keeps parallel runs apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zp Stimmen äöü " + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "Grüße.onnx";
  std::filesystem::copy_file(kModels + "/misc/two_outputs.onnx", file,
                             std::filesystem::copy_options::overwrite_existing);
  auto s = loadOrFail(file.string());
  EXPECT_EQ(s->outputNames.size(), 2u);
  std::filesystem::remove_all(dir);
}

TEST(OrtRun, FloatAndInt64InputsByNamePosition) {
  auto s = loadOrFail(kModels + "/misc/two_outputs.onnx");
  const std::vector<float> a = {0.5f, -1.0f, 2.25f};
  const std::vector<int64_t> b = {1, 2, -3};
  const std::vector<int64_t> shape = {1, 3};
  // Passed in the opposite order of the model's inputs ("b", "a").
  const TensorIn in[] = {floats(a, shape), int64s(b, shape)};
  // index[k] is the model position of tensor k: a goes to position 1 and b to position 0. Without
  // this mapping the runtime would get a float tensor where it expects int64.
  const std::vector<int> index = {1, 0};
  struct Case {
    int output;
    std::vector<float> expected;
  };
  // Output 0 is the sum, for example 2.25 + -3 = -0.75, and output 1 the product, 2.25 * -3 =
  // -6.75.
  const Case cases[] = {{0, {1.5f, 1.0f, -0.75f}}, {1, {0.5f, -2.0f, -6.75f}}};
  for (const Case& c : cases) {
    // Both vectors start longer than the result and with other values, so leftovers from an
    // earlier call would show up as a wrong size.
    std::vector<float> out = {9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
    std::vector<int64_t> outShape = {5, 5, 5, 5};
    std::string err;
    ASSERT_TRUE(ortRun(*s, in, 2, index, c.output, out, outShape, err)) << err;
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(outShape, shape);
  }
}

TEST(OrtRun, ScalarOutputIsOneValueWithoutDimensions) {
  auto s = loadOrFail(kModels + "/misc/scalar_output.onnx");
  const std::vector<float> x = {1.0f, 2.0f, 3.5f};
  const std::vector<int64_t> shape = {3};
  const TensorIn in[] = {floats(x, shape)};
  std::vector<float> out;
  // Starts with one dimension so that the check below proves the shape was cleared: a scalar has
  // no dimensions, yet still one value, 1 + 2 + 3.5 = 6.5.
  std::vector<int64_t> outShape = {1};
  std::string err;
  ASSERT_TRUE(ortRun(*s, in, 1, {0}, 0, out, outShape, err)) << err;
  EXPECT_EQ(out, std::vector<float>{6.5f});
  EXPECT_TRUE(outShape.empty());
}

TEST(OrtRun, OutputsOtherThanFloatAreRefused) {
  struct Case {
    const char* file;
    int elemType;
  };
  // 10 is ONNX's float16 and 7 its int64; both numbers must appear in the error text.
  const Case cases[] = {{"voices/voice_fp16.onnx", 10}, {"misc/int64_output.onnx", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto s = loadOrFail(kModels + "/" + c.file);
    std::vector<float> out = {4.0f};
    std::vector<int64_t> outShape = {1};
    std::string err;
    bool ok = false;
    // Six inputs mark the voice model, which needs the full set; the other model takes a single
    // float vector.
    if (s->inputNames.size() == 6) {
      ok = runVoice(*s, VoiceInputs(100), out, outShape, err);
    } else {
      const std::vector<float> x(1000, 2.0f);
      const std::vector<int64_t> shape = {1000};
      const TensorIn in[] = {floats(x, shape)};
      ok = ortRun(*s, in, 1, {0}, 0, out, outShape, err);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "Modell-Ausgabe '" + s->outputNames[0] + "' ist kein float32-Tensor (ONNX-Elementtyp " +
                       std::to_string(c.elemType) + ")");
    // The refusal happens before out is written, so the caller's old samples survive.
    EXPECT_EQ(out, std::vector<float>{4.0f});
  }
}

TEST(OrtRun, FailuresCarryTheRuntimeMessage) {
  // This model accepts 200 frames only. With 100 the runtime itself refuses, and its text about
  // dimensions has to come through in err; with 200 it yields 200 * 400 = 80000 samples.
  auto fixed = loadOrFail(kModels + "/voices/voice_fixed200.onnx");
  std::vector<float> out;
  std::vector<int64_t> shape;
  std::string err;
  EXPECT_FALSE(runVoice(*fixed, VoiceInputs(100), out, shape, err));
  EXPECT_NE(err.find("dimensions"), std::string::npos) << err;
  err.clear();
  ASSERT_TRUE(runVoice(*fixed, VoiceInputs(200), out, shape, err)) << err;
  EXPECT_EQ(out.size(), 80000u);

  // A float tensor where the model takes int64.
  auto two = loadOrFail(kModels + "/misc/two_outputs.onnx");
  const std::vector<float> a = {1.0f};
  const std::vector<int64_t> shape1 = {1, 1};
  // Position 0 is "b", which takes int64, so the first of these float tensors has the wrong type.
  const TensorIn wrongType[] = {floats(a, shape1), floats(a, shape1)};
  err.clear();
  EXPECT_FALSE(ortRun(*two, wrongType, 2, {0, 1}, 0, out, shape, err));
  EXPECT_FALSE(err.empty());

  // Positions outside the name lists never reach the runtime.
  const TensorIn one[] = {floats(a, shape1)};
  // Each pair has one bad side: input 5 and output 2 are past the end of lists of two, and the -1
  // entries are below the start. The other position is valid, so both bounds of both checks are
  // tested on their own.
  for (auto [inputIndex, outputIndex] : {std::pair{5, 0}, std::pair{1, 2}, std::pair{-1, 0}, std::pair{1, -1}}) {
    err.clear();
    EXPECT_FALSE(ortRun(*two, one, 1, {inputIndex}, outputIndex, out, shape, err));
    EXPECT_EQ(err, "Ungültiger Modellaufruf: Sitzung, Eingabe- oder Ausgabeposition fehlt");
  }
  // A session that was not loaded must be refused as well, without touching the runtime through a
  // null handle.
  OrtSessionImpl empty;
  EXPECT_FALSE(ortRun(empty, one, 1, {0}, 0, out, shape, err));
}

// A zero dimension is a valid result, not an error: the run succeeds, the two old samples are
// cleared and the shape keeps its 0.
TEST(OrtRun, EmptyOutputGivesNoSamples) {
  auto s = loadOrFail(kModels + "/voices/voice_empty.onnx");
  std::vector<float> out = {1.0f, 2.0f};
  std::vector<int64_t> shape;
  std::string err;
  ASSERT_TRUE(runVoice(*s, VoiceInputs(100), out, shape, err)) << err;
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(shape, (std::vector<int64_t>{1, 1, 0}));
}

TEST(OrtRun, ConcurrentRunsOnOneSession) {
  auto s = loadOrFail(kModels + "/voices/voice_sine.onnx");
  // Threads share only the session; each writes to its own vector and its own bool. Plain bool
  // elements are separate memory locations, whereas std::vector<bool> could pack several into one
  // and cause a data race.
  std::vector<float> outs[4];
  bool oks[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) {
    // i is captured by value because the loop changes it while the thread is running.
    threads.emplace_back([&, i] {
      std::vector<int64_t> shape;
      std::string err;
      for (int r = 0; r < 5; r++) oks[i] = runVoice(*s, VoiceInputs(100, 220.0f), outs[i], shape, err);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(oks[i]);
    // Same input in each thread, so the samples must agree exactly; a difference would mean that
    // runs disturb each other.
    EXPECT_EQ(outs[i], outs[0]);
  }
}

// The stand-ins measure what they promise, so the converter's tests can rely on them.
TEST(StandInModels, VoiceSineFollowsPitchf) {
  auto s = loadOrFail(kModels + "/voices/voice_sine.onnx");
  // 0 Hz is the unvoiced case: the expected sine is then 0 throughout.
  for (float hz : {200.0f, 0.0f}) {
    std::vector<float> out;
    std::vector<int64_t> shape;
    std::string err;
    ASSERT_TRUE(runVoice(*s, VoiceInputs(100, hz), out, shape, err)) << err;
    ASSERT_EQ(shape, (std::vector<int64_t>{1, 1, 40000}));
    // A step of 997 shares no factor with the 200 samples of one 200 Hz period at 40 kHz, so the
    // 41 samples checked fall on different phases instead of hitting the same point again.
    for (size_t i = 0; i < out.size(); i += 997) {
      // The i + 1 is needed because the first sample is already one step into the phase, not at
      // sin(0).
      EXPECT_NEAR(out[i], 0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i + 1) / 40000.0), 1e-3)
          << i;
    }
  }
}

TEST(StandInModels, VoiceInputsEchoesEveryInput) {
  auto s = loadOrFail(kModels + "/voices/voice_inputs.onnx");
  // Four frames are enough to tell frames apart, and every input gets its own value so that a
  // mix-up shows in the echo.
  VoiceInputs in(4);
  for (int t = 0; t < 4; t++) {
    in.pitchf[static_cast<size_t>(t)] = 100.0f * static_cast<float>(t);
    in.pitch[static_cast<size_t>(t)] = 10 + t;
    for (int c = 0; c < 768; c++) in.phone[static_cast<size_t>(t * 768 + c)] = static_cast<float>(t);
    // noise is channel by channel, hence c * 4 + t. Only channel 0 is filled, which makes the mean
    // over the channels 0.5 / 192.
    for (int c = 0; c < 192; c++) in.noise[static_cast<size_t>(c * 4 + t)] = c == 0 ? 0.5f : 0.0f;
  }
  in.sid[0] = 3;
  std::vector<float> out;
  std::vector<int64_t> shape;
  std::string err;
  ASSERT_TRUE(runVoice(*s, in, out, shape, err)) << err;
  ASSERT_EQ(out.size(), 1600u);
  for (int t = 0; t < 4; t++) {
    // Each input frame becomes 400 output samples; the first seven carry the echoed values, and
    // the last one is checked to be 0.
    const float* f = out.data() + t * 400;
    EXPECT_FLOAT_EQ(f[0], 100.0f * static_cast<float>(t));
    EXPECT_FLOAT_EQ(f[1], static_cast<float>(10 + t));
    EXPECT_FLOAT_EQ(f[2], 4.0f);
    EXPECT_FLOAT_EQ(f[3], 3.0f);
    EXPECT_FLOAT_EQ(f[4], static_cast<float>(t));
    EXPECT_FLOAT_EQ(f[5], 0.5f);
    EXPECT_NEAR(f[6], 0.5f / 192.0f, 1e-6f);
    EXPECT_FLOAT_EQ(f[399], 0.0f);
  }
}

TEST(StandInModels, ContentAndPitchShapesAndValues) {
  // One second at 16 kHz plus 960 samples, the same window length that the converter uses for a
  // 1000 ms chunk.
  const int n = 16960;
  std::vector<float> window(static_cast<size_t>(n));
  for (int i = 0; i < n; i++)
    window[static_cast<size_t>(i)] =
        0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 200.0f * static_cast<float>(i) / 16000.0f);

  auto hubert = loadOrFail(kModels + "/base/hubert_v2.onnx");
  const std::vector<int64_t> windowShape = {1, n};
  const TensorIn audio[] = {floats(window, windowShape)};
  std::vector<float> out;
  std::vector<int64_t> shape;
  std::string err;
  ASSERT_TRUE(ortRun(*hubert, audio, 1, {0}, 0, out, shape, err)) << err;
  EXPECT_EQ(shape, (std::vector<int64_t>{1, 52, 768}));
  // The features hold the level of the audio: a sine of amplitude 0.3 has an RMS of 0.3 / sqrt(2),
  // about 0.212. The index picks value 5 of content frame 10.
  EXPECT_NEAR(out[10 * 768 + 5], 0.3f / std::sqrt(2.0f), 0.01f);

  MelExtractor mel(MelConfig{});
  std::vector<float> spectrum;
  const int frames = mel.compute(window.data(), n, spectrum);
  // The spectrum is stored band by band with 107 frames each, but the tensor has 128 frames, so
  // each band has to be copied to its own row start: band 1 moves from index 107 to 128. Copying
  // the block as a whole would shift every later band. The padding stays 0.
  std::vector<float> melIn(128 * 128, 0.0f);
  for (int m = 0; m < 128; m++) {
    std::copy_n(spectrum.begin() + m * frames, frames, melIn.begin() + m * 128);
  }
  const std::vector<int64_t> melShape = {1, 128, 128};
  const TensorIn melTensor[] = {floats(melIn, melShape)};
  struct PitchCase {
    const char* file;
    std::vector<int64_t> shape;
    double hz;  // expected peak frequency of frame 20
  };
  // The first model peaks at bin 160 in frame 20 whatever the sound, about 201 Hz; the other two
  // follow the 200 Hz tone in the window.
  const PitchCase cases[] = {
      {"base/rmvpe.onnx", {1, 128, 360}, 10.0 * std::pow(2.0, (20.0 * 160 + 1997.3794) / 1200.0)},
      {"base_follow/rmvpe.onnx", {1, 128, 360}, 200.0},
      {"base_follow_transposed/rmvpe.onnx", {1, 360, 128}, 200.0},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(c.file);
    auto rmvpe = loadOrFail(kModels + "/" + c.file);
    ASSERT_TRUE(ortRun(*rmvpe, melTensor, 1, {0}, 0, out, shape, err)) << err;
    ASSERT_EQ(shape, c.shape);
    const bool transposed = c.shape[1] == 360;
    // Reads both layouts with the same frame and bin, so the peak search below need not know which
    // one the model uses.
    auto at = [&](int frame, int bin) { return out[transposed ? bin * 128 + frame : frame * 360 + bin]; };
    int peak = 0;
    for (int b = 1; b < 360; b++) {
      if (at(20, b) > at(20, peak)) peak = b;
    }
    // Bins are 20 cents apart, counted from 10 Hz with an offset of 1997.3794 cents; 1200 cents
    // make an octave.
    const double hz = 10.0 * std::pow(2.0, (20.0 * peak + 1997.3794) / 1200.0);
    EXPECT_NEAR(std::log2(hz / c.hz) * 12.0, 0.0, 1.0) << hz;  // within a semitone
    EXPECT_NEAR(at(20, peak), 0.9f, 0.1f);
  }
}

TEST(StandInModels, FollowPitchIsUnvoicedInSilence) {
  MelExtractor mel(MelConfig{});
  const std::vector<float> silence(16960, 0.0f);
  std::vector<float> spectrum;
  const int frames = mel.compute(silence.data(), 16960, spectrum);
  // One frame per 160 samples plus one: 16960 / 160 + 1 = 107.
  ASSERT_EQ(frames, 107);
  // No padding here: the model takes the 107 frames as they are and returns as many.
  const std::vector<int64_t> melShape = {1, 128, frames};
  const TensorIn melTensor[] = {floats(spectrum, melShape)};
  auto rmvpe = loadOrFail(kModels + "/base_follow/rmvpe.onnx");
  std::vector<float> out;
  std::vector<int64_t> shape;
  std::string err;
  ASSERT_TRUE(ortRun(*rmvpe, melTensor, 1, {0}, 0, out, shape, err)) << err;
  ASSERT_EQ(shape, (std::vector<int64_t>{1, frames, 360}));
  // 0.03 is the level up to which rmvpeDecodeFrame treats a frame as unvoiced, so silence must not
  // rise above it anywhere.
  EXPECT_LE(*std::max_element(out.begin(), out.end()), 0.03f);
}

}  // namespace
