#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "rvc_test_models.h"
#include "voice/neural/gaussian_noise.h"
#include "voice/neural/ort_run.h"
#include "voice/neural/pitch_decoding.h"
#include "voice/neural/rvc_converter.h"
#include "voice/signals.h"

namespace {

using rvctest::baseDir;
using rvctest::binHz;
using rvctest::kFixedHz;
using rvctest::ScopedEnv;
using rvctest::voicePath;

// The first eight values of the noise sequence from the state 0x12345678, computed apart from the code under test.
const float kNoiseStart[] = {0.976034f, 0.564238f, -1.590293f, -0.066465f, 0.669417f, 1.095990f, 0.138837f, -1.104361f};

// A converter on the given base folder and voice; the test fails when it cannot be set up.
struct Converter {
  // chunk is declared first so that it spans construction, init and loadVoice, and is gone again
  // when the constructor ends.
  Converter(const char* base, const char* voice, std::optional<std::string> chunkMs = std::nullopt) {
    ScopedEnv chunk("ZP_RVC_CHUNK_MS", chunkMs);
    conv = std::make_unique<RvcConverter>();
    std::string err;
    testing::internal::CaptureStderr();
    // The voice is loaded only if init succeeded. Log output is captured to keep the test log
    // short; the capture ends before the check.
    ok = conv->init(baseDir(base), err) && conv->loadVoice(voicePath(voice), err);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << err;
  }
  // The window holds more than the chunk: 640 samples before it, which is why chunk frame t is
  // pitch frame t + 4 at 160 samples each, and the remaining 320 after it. A 1000 ms chunk needs
  // 16000 + 960 = 16960.
  size_t windowSize() const { return static_cast<size_t>(conv->chunkSamples) + 960; }
  std::unique_ptr<RvcConverter> conv;
  bool ok = false;
};

// The window of a chunk: a 300 Hz tone whose level rises in steps of 10 ms, so every stretch of it is different.
std::vector<float> steppedTone(size_t n) {
  std::vector<float> w = testsig::sine(300.0, 1.0, static_cast<int>(n), 16000.0);
  // The integer division makes the steps: the level goes from 0.05 in the first 160 samples to
  // 0.05 + 105 * 0.004 = 0.47 in the last of a 16960-sample window. A frame read from the wrong
  // place then has a different RMS.
  for (size_t i = 0; i < n; i++) w[i] *= 0.05f + 0.004f * static_cast<float>(i / 160);
  return w;
}

// One frame's values as the stand-in "voice_inputs" writes them into its first seven output samples.
struct FrameInputs {
  float pitchf, pitch, lengths, sid, phoneMean, noiseChannel0, noiseMean;
};
std::vector<FrameInputs> framesOf(const std::vector<float>& out) {
  std::vector<FrameInputs> frames;
  // Takes whole frames of 400 samples only; an incomplete tail is dropped.
  for (size_t at = 0; at + 400 <= out.size(); at += 400) {
    frames.push_back({out[at], out[at + 1], out[at + 2], out[at + 3], out[at + 4], out[at + 5], out[at + 6]});
  }
  return frames;
}

std::vector<FrameInputs> convertInputs(RvcConverter& conv, const std::vector<float>& window) {
  std::vector<float> out;
  std::string err;
  EXPECT_TRUE(conv.convertChunk(window.data(), out, err)) << err;
  // Each 160 input samples at 16 kHz become 400 output samples, so 16000 must give 40000.
  EXPECT_EQ(out.size(), static_cast<size_t>(conv.chunkSamples) / 160 * 400);
  return framesOf(out);
}

// The coarse pitch index in double precision, apart from the code under test.
int referenceCoarse(double hz) {
  if (hz <= 0) return 1;
  // Hz to mel, then scaled so that the lowest mel value lands on 1 and the highest on 255. For 100
  // Hz: about 150.49 mel, which scales to 19.72 and rounds to 20.
  double m = 1127.0 * std::log(hz / 700.0 + 1.0);
  m = (m - 77.75493) * 254.0 / 986.65326 + 1.0;
  // Clamped before rounding, so very high pitches stay at 255 and very low ones share index 1 with
  // unvoiced frames.
  return m <= 1 ? 1 : (m > 255 ? 255 : static_cast<int>(std::lround(m)));
}

TEST(GaussianNoise, KnownSequenceFromTheInitialState) {
  // One step of the generator alone, so an error in it can be told from one in the Gaussian
  // conversion.
  EXPECT_EQ(xorshift32(0x12345678u), 0x87985aa5u);
  uint32_t state = 0x12345678u;
  float values[8];
  fillGaussianNoise(state, values, 8);
  for (int i = 0; i < 8; i++) EXPECT_NEAR(values[i], kNoiseStart[i], 2e-6) << i;
  // The final state matters as much as the values, since the next call carries on from it.
  EXPECT_EQ(state, 0xc5186e29u);

  // Standard normal: mean 0, variance 1.
  std::vector<float> many(192000);
  fillGaussianNoise(state, many.data(), many.size());
  double sum = 0, squares = 0;
  for (float v : many) {
    sum += v;
    squares += static_cast<double>(v) * v;
  }
  const double mean = sum / static_cast<double>(many.size());
  // With 192000 values the standard error of the mean is about 0.0023 and that of the variance
  // about 0.0032, so both limits leave ample room. The fixed start state also makes the result
  // repeatable.
  EXPECT_NEAR(mean, 0.0, 0.01);
  EXPECT_NEAR(squares / static_cast<double>(many.size()) - mean * mean, 1.0, 0.02);
}

TEST(PitchDecoding, SalienceFrames) {
  // Centre of bin b in cents above 10 Hz.
  auto cents = [](int b) { return 20.0 * b + 1997.3794; };
  auto hzOfCents = [](double c) { return 10.0 * std::pow(2.0, c / 1200.0); };
  struct Case {
    const char* what;
    std::vector<std::pair<int, float>> bins;  // bin, salience; all others 0
    double hz;
  };
  // The salience-weighted mean of bins 0 to 4, whose weights add up to 3. It lies 0.5 * (20 + 40 +
  // 60 + 80) / 3, about 33.3 cents, above bin 0; bin 5 also has salience but is outside the window
  // of four bins on either side.
  const double edgeMean = (1.0 * cents(0) + 0.5 * (cents(1) + cents(2) + cents(3) + cents(4))) / 3.0;
  // Same mean at the upper end, where the window is cut off after bin 359; the weights add up to
  // 1.2.
  const double oneSided = (0.8 * cents(359) + 0.4 * cents(358)) / 1.2;
  // In the nine-bin case the peak at 50 reaches up to bin 54, so 55 must not pull the mean further
  // up, although it is as strong as 54.
  const Case cases[] = {
      {"silence", {}, 0.0},
      {"peak of 0.03 is unvoiced", {{120, 0.03f}, {121, 0.02f}}, 0.0},
      {"symmetric bump", {{159, 0.5f}, {160, 0.9f}, {161, 0.5f}}, binHz(160)},
      {"peak at bin 0 averages bins 0..4 only",
       {{0, 1.0f}, {1, 0.5f}, {2, 0.5f}, {3, 0.5f}, {4, 0.5f}, {5, 0.5f}},
       hzOfCents(edgeMean)},
      {"peak at the top bin", {{359, 0.8f}, {358, 0.4f}}, hzOfCents(oneSided)},
      {"a tie goes to the lower bin", {{100, 0.9f}, {200, 0.9f}}, binHz(100)},
      {"only nine bins count",
       {{50, 0.9f}, {54, 0.6f}, {55, 0.6f}},
       hzOfCents((0.9 * cents(50) + 0.6 * cents(54)) / 1.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> s(kPitchBins, 0.0f);
    for (const auto& [bin, value] : c.bins) s[bin] = value;
    const float hz = rmvpeDecodeFrame(s.data());
    if (c.hz == 0.0) {
      // Exact comparison, because 0 is the mark for an unvoiced frame and not a measured pitch.
      EXPECT_EQ(hz, 0.0f);
    } else {
      EXPECT_NEAR(hz, c.hz, c.hz * 1e-5);
    }
  }
}

TEST(PitchDecoding, CoarsePitchIndex) {
  // 30 and 50 Hz fall at or below the bottom of the scale and share index 1 with 0 Hz; 1100 Hz
  // already reaches the top, 255.
  const std::pair<float, int64_t> cases[] = {{0.0f, 1},     {30.0f, 1},    {50.0f, 1},     {100.0f, 20},  {200.0f, 54},
                                             {400.0f, 112}, {440.0f, 122}, {1100.0f, 255}, {5000.0f, 255}};
  for (const auto& [hz, index] : cases) EXPECT_EQ(coarsePitch(hz), index) << hz;
}

TEST(ConvertChunk, TensorsFedToTheVoiceModel) {
  Converter c("base_index", "voice_inputs");
  ASSERT_TRUE(c.ok);
  const std::vector<float> window = steppedTone(c.windowSize());
  // The factor must reach both pitch inputs: pitchf in Hz and the coarse index derived from the
  // shifted value, not from the original.
  for (float factor : {1.0f, 2.0f, 0.5f}) {
    SCOPED_TRACE(factor);
    c.conv->f0Factor = factor;
    const auto frames = convertInputs(*c.conv, window);
    ASSERT_EQ(frames.size(), 100u);
    for (size_t t = 0; t < frames.size(); t++) {
      SCOPED_TRACE(t);
      // Chunk frame t is pitch frame t + 4, whose stand-in salience peaks at bin 100 + t + 4.
      const double hz = binHz(100.0 + static_cast<double>(t) + 4.0) * factor;
      EXPECT_NEAR(frames[t].pitchf, hz, hz * 1e-5);
      EXPECT_EQ(frames[t].pitch, referenceCoarse(hz));
      // ... and lies in content frame t / 2 + 2, whose stand-in features all equal its index.
      EXPECT_EQ(frames[t].phoneMean, static_cast<float>(t / 2 + 2));
      EXPECT_EQ(frames[t].lengths, 100.0f);
      EXPECT_EQ(frames[t].sid, 0.0f);
    }
  }
}

TEST(ConvertChunk, PitchLayoutsAndShortPitchOutput) {
  Converter frameMajor("base_index", "voice_inputs");
  Converter bandMajor("base_index_transposed", "voice_inputs");
  Converter shortPitch("base_short_rmvpe", "voice_inputs");
  Converter follow("base_follow", "voice_inputs");
  ASSERT_TRUE(frameMajor.ok && bandMajor.ok && shortPitch.ok && follow.ok);
  // One window serves the first three converters, since all were set up with the same default
  // chunk length.
  const std::vector<float> window = steppedTone(frameMajor.windowSize());
  const auto a = convertInputs(*frameMajor.conv, window);
  const auto b = convertInputs(*bandMajor.conv, window);
  ASSERT_EQ(a.size(), b.size());
  for (size_t t = 0; t < a.size(); t++) {
    // Exact equality: the same salience in another layout must decode to identical numbers.
    EXPECT_EQ(a[t].pitchf, b[t].pitchf) << t;
    EXPECT_EQ(a[t].pitch, b[t].pitch) << t;
  }
  // Eight pitch frames: chunk frames 0..3 are pitch frames 4..7, the rest lie beyond the output.
  const auto s = convertInputs(*shortPitch.conv, window);
  for (size_t t = 0; t < s.size(); t++) {
    SCOPED_TRACE(t);
    // Frames past the end of the model's output count as unvoiced, with 0 Hz and coarse index 1,
    // instead of repeating the last pitch.
    EXPECT_NEAR(s[t].pitchf, t < 4 ? kFixedHz : 0.0, 1e-3);
    EXPECT_EQ(s[t].pitch, t < 4 ? referenceCoarse(kFixedHz) : 1);
  }
  // Silence: no salience above 0.03 anywhere.
  const auto quiet = convertInputs(*follow.conv, std::vector<float>(follow.windowSize(), 0.0f));
  for (const FrameInputs& f : quiet) {
    EXPECT_EQ(f.pitchf, 0.0f);
    EXPECT_EQ(f.pitch, 1.0f);
  }
}

TEST(ConvertChunk, ShortContentOutputRepeatsItsLastFrame) {
  // One content frame per 640 samples, the RMS level of those samples: 26 frames for a 1000 ms chunk.
  Converter c("base_short_hubert", "voice_inputs");
  ASSERT_TRUE(c.ok);
  const std::vector<float> window = steppedTone(c.windowSize());
  const auto frames = convertInputs(*c.conv, window);
  // (16960 - 640) / 640 = 25, the last of 26 frames. From t = 46 on, t / 2 + 2 would reach 25 and
  // then run past it, so the later frames must all repeat frame 25.
  const size_t lastFrame = (window.size() - 640) / 640;
  for (size_t t = 0; t < frames.size(); t++) {
    const size_t h = std::min(t / 2 + 2, lastFrame);
    const double level = testsig::rms(window, 640 * h, 640 * h + 640);
    EXPECT_NEAR(frames[t].phoneMean, level, level * 1e-4) << t;
  }
}

TEST(ConvertChunk, NoiseCarriesOnFromChunkToChunk) {
  Converter c("base", "voice_inputs");
  ASSERT_TRUE(c.ok);
  const std::vector<float> window = steppedTone(c.windowSize());
  // Element i of the [1, 192, T] noise is channel i / T, frame i mod T: frames 0..7 of channel 0 are the first
  // eight values of the sequence.
  const auto first = convertInputs(*c.conv, window);
  for (int t = 0; t < 8; t++) EXPECT_NEAR(first[t].noiseChannel0, kNoiseStart[t], 2e-6) << t;
  const auto second = convertInputs(*c.conv, window);
  // The same window gives different noise the second time because noiseState carries on between
  // chunks; restarting it would repeat one noise pattern in each chunk.
  EXPECT_NE(second[0].noiseChannel0, first[0].noiseChannel0);
  EXPECT_NE(second[0].noiseMean, first[0].noiseMean);
  // A new converter starts from the same state, so its first chunk must match exactly. This keeps
  // conversions reproducible.
  Converter fresh("base", "voice_inputs");
  const auto again = convertInputs(*fresh.conv, window);
  for (size_t t = 0; t < first.size(); t++) {
    EXPECT_EQ(again[t].noiseChannel0, first[t].noiseChannel0);
    EXPECT_EQ(again[t].noiseMean, first[t].noiseMean);
  }
  EXPECT_EQ(c.conv->chunksConverted, 2);
  // Only the sum is checked, as a single stage may be too quick to measure.
  EXPECT_GT(c.conv->melMs + c.conv->rmvpeMs + c.conv->hubertMs + c.conv->voiceMs, 0.0);
}

TEST(ConvertChunk, VoiceOutputOfAnotherLengthIsStretched) {
  struct Case {
    const char* voice;
    size_t got;
  };
  // One output is slightly too short and one twice too long, so the stretch is tested in both
  // directions towards 40000 samples.
  for (const Case& k : {Case{"voice_short", 39990}, Case{"voice_double", 80000}}) {
    SCOPED_TRACE(k.voice);
    Converter c("base", k.voice);
    ASSERT_TRUE(c.ok);
    const std::vector<float> window = steppedTone(c.windowSize());
    std::vector<float> out;
    std::string err;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(c.conv->convertChunk(window.data(), out, err)) << err;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "[rvc] Warnung: voice-Ausgabe " + std::to_string(k.got) + " Samples, erwartet 40000 — strecke linear\n");
    ASSERT_EQ(out.size(), 40000u);

    // The model's own output for the same pitch, straight from its session.
    Converter inputs("base", "voice_inputs");
    // Takes the pitch that the converter really fed, not kFixedHz, so that rounding cannot
    // separate the two tones. One value will do for all 100 frames because this base folder has a
    // fixed pitch.
    std::vector<float> pitchf(100, convertInputs(*inputs.conv, window)[0].pitchf);
    ASSERT_NEAR(pitchf[0], kFixedHz, 1e-3);
    std::vector<float> phone(100 * 768, 0.0f), noise(192 * 100, 0.0f);
    std::vector<int64_t> pitch(100, 1);
    const int64_t lengths = 100, sid = 0;
    const int64_t phoneShape[] = {1, 100, 768}, one[] = {1}, frame[] = {1, 100}, noiseShape[] = {1, 192, 100};
    // The tensors are in the order phone, phone_lengths, pitch, pitchf, sid, noise, and the plain
    // 0 to 5 index below relies on the model listing its inputs the same way.
    const TensorIn in[] = {{phone.data(), phoneShape, 3, phone.size(), 1},
                           {&lengths, one, 1, 1, 7},
                           {pitch.data(), frame, 2, 100, 7},
                           {pitchf.data(), frame, 2, 100, 1},
                           {&sid, one, 1, 1, 7},
                           {noise.data(), noiseShape, 3, noise.size(), 1}};
    std::vector<float> v;
    std::vector<int64_t> shape;
    ASSERT_TRUE(ortRun(*c.conv->voice, in, 6, {0, 1, 2, 3, 4, 5}, 0, v, shape, err)) << err;
    ASSERT_EQ(v.size(), k.got);
    // Linear stretching keeps the end points: the first sample is taken over exactly, the last up
    // to rounding.
    EXPECT_EQ(out.front(), v.front());
    EXPECT_NEAR(out.back(), v.back(), 1e-3);
  }
}

TEST(ConvertChunk, Failures) {
  struct Case {
    const char* base;
    const char* voice;
    std::optional<std::string> chunkMs;
    int setChunkMsAfterLoad;  // 0: keep
    std::string err;          // the whole text, or its beginning when it ends in ": "
    bool noiseUsed;
  };
  // Each case stops at a different stage. Failures in rmvpe or hubert leave the noise state alone,
  // while those in the voice model come after the noise was drawn. The fixed models are given a
  // chunk length they do not accept: voice_fixed200 takes 200 frames, but 1000 ms make only 100.
  const Case cases[] = {
      {"base_bad_rmvpe", "voice_sine", std::nullopt, 0, "rmvpe: unerwartete Ausgabeform", false},
      {"base_fixed_rmvpe", "voice_sine", "2000", 0, "rmvpe: ", false},
      {"base_bad_hubert", "voice_sine", std::nullopt, 0, "hubert: unerwartete Ausgabeform", false},
      {"base_empty_hubert", "voice_sine", std::nullopt, 0, "hubert: Ausgabe ohne Frames", false},
      {"base_fixed_hubert", "voice_sine", "2000", 0, "hubert: ", false},
      {"base", "voice_fixed200", std::nullopt, 1000, "voice: ", true},
      {"base", "voice_empty", std::nullopt, 0, "voice: Ausgabe ohne Samples", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.base) + " " + k.voice);
    Converter c(k.base, k.voice, k.chunkMs);
    ASSERT_TRUE(c.ok);
    if (k.setChunkMsAfterLoad > 0) c.conv->setChunkMs(k.setChunkMsAfterLoad);
    // Made after setChunkMs, because windowSize depends on the current chunkSamples.
    const std::vector<float> window = steppedTone(c.windowSize());
    std::vector<float> out = {1.0f, 2.0f, 3.0f};
    std::string err;
    const uint32_t noiseBefore = c.conv->noiseState;
    EXPECT_FALSE(c.conv->convertChunk(window.data(), out, err));
    // A trailing ": " marks a text from the runtime, which is checked only by its prefix and by
    // having more than ten further characters.
    if (k.err.ends_with(": ")) {
      EXPECT_EQ(err.rfind(k.err, 0), 0u) << err;
      EXPECT_GT(err.size(), k.err.size() + 10) << err;
    } else {
      EXPECT_EQ(err, k.err);
    }
    // A failed chunk must not disturb the caller: out keeps its old samples, and neither the chunk
    // counter nor the timings change.
    EXPECT_EQ(out, (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(c.conv->chunksConverted, 0);
    EXPECT_EQ(c.conv->melMs + c.conv->rmvpeMs + c.conv->hubertMs + c.conv->voiceMs, 0.0);
    // Drawn noise is not put back after a voice failure, so the next chunk continues further along
    // the sequence.
    EXPECT_EQ(c.conv->noiseState != noiseBefore, k.noiseUsed);
  }
  // Without init and loadVoice the converter must answer with an error instead of using sessions
  // it does not have.
  RvcConverter empty;
  std::vector<float> window(16960, 0.0f), out;
  std::string err;
  EXPECT_FALSE(empty.convertChunk(window.data(), out, err));
  EXPECT_EQ(err, "RVC nicht bereit");
}

}  // namespace
