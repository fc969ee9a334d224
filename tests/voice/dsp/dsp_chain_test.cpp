/*
 * Drives the effect chain through init, setParams and interleaved blocks, and compares what comes
 * out with values worked out by hand, a separate pitch shifter, a second chain or a measured
 * frequency. The chain carries state from block to block, so successive runs on one object
 * continue a single stream. setParams empties the echo and reverb but lets active pitch shifters
 * run on, and several tests depend on that difference. process ends with a limit at 1.5 that also
 * turns NaN into 0; processStages stops before it, which is how overflow inside the stages becomes
 * visible.
 */
#include "voice/dsp/dsp_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "voice/dsp/presets.h"
#include "voice/signals.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Most tests start here, with the format set before the parameters. The opposite order works as
// well: init keeps parameters that were set earlier.
DspChain makeChain(const DspParams& p, int channels = 2, float sr = 48000.0f) {
  DspChain chain;
  chain.init(channels, sr);
  chain.setParams(p);
  return chain;
}

// Runs the whole interleaved signal through the chain in blocks of `block` frames.
std::vector<float> run(DspChain& chain, std::vector<float> buf, int channels, int block) {
  // The buffer is a copy, so the caller's input stays intact for comparison. Sizes count frames
  // while the offset into the buffer counts floats, hence the factor channels.
  const int frames = static_cast<int>(buf.size()) / channels;
  for (int pos = 0; pos < frames; pos += block) {
    // The last block may be shorter: 4096 frames in blocks of 480 make eight full blocks and one
    // of 256.
    chain.process(buf.data() + static_cast<size_t>(pos) * channels, std::min(block, frames - pos));
  }
  return buf;
}

DspParams preset(const std::string& name) {
  bool found = false;
  DspParams p = presetByName(name, found);
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  EXPECT_TRUE(found) << name;
  return p;
}

TEST(DspChain, DefaultParametersPassAudioThroughAndOnlyLimitIt) {
  DspChain chain = makeChain(DspParams{});
  // Values within the limit must come back bit for bit, down to 1e-30, so no stage may touch them.
  // Exactly 1.5 is still unchanged, infinities land on the limit of their sign and NaN becomes 0.
  std::vector<float> buf = {0.5f, -0.25f, 1.5f, -1.5f, 2.0f, -3.0f, kInf, -kInf, kNaN, 0.0f, 1e-30f, -1.49f};
  chain.process(buf.data(), static_cast<int>(buf.size()) / 2);
  const std::vector<float> expected = {0.5f, -0.25f, 1.5f, -1.5f, 1.5f, -1.5f, 1.5f, -1.5f, 0.0f, 0.0f, 1e-30f, -1.49f};
  EXPECT_EQ(buf, expected);
  EXPECT_EQ(chain.latencySamples(), 0);
}

struct ThresholdCase {
  const char* name;
  std::function<void(DspParams&)> change;
  bool active;
  int latency;
};

TEST(DspChain, StagesSwitchOnJustAboveTheirThresholds) {
  // A row changes the defaults just enough to test one threshold; the ring rows set both fields so
  // that the other one cannot keep the stage off. The echo delay is cut to whole samples: at 48000
  // Hz, 0.1 ms is 4.8, so 4 and off, and 0.2 ms is 9.6, so 9 and on. Pitch shifting is the one
  // stage here that adds latency.
  const ThresholdCase cases[] = {
      {"formant 0.05", [](DspParams& p) { p.formantDb = 0.05f; }, false, 0},
      {"formant 0.06", [](DspParams& p) { p.formantDb = 0.06f; }, true, 0},
      {"formant -0.06", [](DspParams& p) { p.formantDb = -0.06f; }, true, 0},
      {"highpass 1", [](DspParams& p) { p.highpassHz = 1.0f; }, false, 0},
      {"highpass 1.5", [](DspParams& p) { p.highpassHz = 1.5f; }, true, 0},
      {"lowpass 1", [](DspParams& p) { p.lowpassHz = 1.0f; }, false, 0},
      {"lowpass 1.5", [](DspParams& p) { p.lowpassHz = 1.5f; }, true, 0},
      {"ring freq 0.01", [](DspParams& p) { p.ringFreqHz = 0.01f, p.ringMix = 0.5f; }, false, 0},
      {"ring freq 0.02", [](DspParams& p) { p.ringFreqHz = 0.02f, p.ringMix = 0.5f; }, true, 0},
      {"ring mix 0.001", [](DspParams& p) { p.ringFreqHz = 35.0f, p.ringMix = 0.001f; }, false, 0},
      {"drive 0.01", [](DspParams& p) { p.drive = 0.01f; }, false, 0},
      {"drive 0.02", [](DspParams& p) { p.drive = 0.02f; }, true, 0},
      {"echo 4 samples", [](DspParams& p) { p.echoMix = 0.45f, p.echoDelayMs = 0.1f; }, false, 0},
      {"echo 9 samples", [](DspParams& p) { p.echoMix = 0.45f, p.echoDelayMs = 0.2f; }, true, 0},
      {"echo mix 0.001", [](DspParams& p) { p.echoMix = 0.001f; }, false, 0},
      {"reverb 0.001", [](DspParams& p) { p.reverbMix = 0.001f; }, false, 0},
      {"reverb 0.002", [](DspParams& p) { p.reverbMix = 0.002f; }, true, 0},
      {"pitch 1.00005", [](DspParams& p) { p.pitchRatio = 1.00005f; }, false, 0},
      {"pitch 0.99995", [](DspParams& p) { p.pitchRatio = 0.99995f; }, false, 0},
      {"pitch 1.0001", [](DspParams& p) { p.pitchRatio = 1.0001f; }, true, DspChain::kPitchDelaySamples},
      {"pitch 0.9999", [](DspParams& p) { p.pitchRatio = 0.9999f; }, true, DspChain::kPitchDelaySamples},
  };
  const std::vector<float> in = testsig::interleave(testsig::noise(4096, 0.5), 2);
  for (const ThresholdCase& c : cases) {
    DspParams p;
    c.change(p);
    DspChain chain = makeChain(p);
    // Noise with a peak of 0.5 stays far below the limit, so any difference from the input comes
    // from the stage under test. A stage that is off must be bit-exact.
    EXPECT_EQ(run(chain, in, 2, 480) != in, c.active) << c.name;
    EXPECT_EQ(chain.latencySamples(), c.latency) << c.name;
  }
}

TEST(DspChain, NoLatencyBeforeInit) {
  DspChain chain;
  // The preset shifts pitch, but no delay is reported until init has run. init then has to pick up
  // the parameters already stored.
  chain.setParams(preset("daemon"));
  EXPECT_EQ(chain.latencySamples(), 0);
  chain.init(2, 48000.0f);
  EXPECT_EQ(chain.latencySamples(), DspChain::kPitchDelaySamples);
}

struct PitchChangeCase {
  const char* name;
  std::vector<float> ratios;  // applied in turn between the two halves
  bool restarted;             // the second half starts from empty shifters
};

// The shifters run on across parameter changes while pitch shifting stays on; a ratio that counts as 1 empties them.
TEST(DspChain, SetParamsRestartsTheShiftersOnlyWhenPitchCountsAsOne) {
  const std::vector<float> first = testsig::noise(4800, 0.3, 1);
  // A different seed makes the second half unlike the first, so leftovers of the first half in the
  // shifters change the result.
  const std::vector<float> second = testsig::noise(4800, 0.3, 2);
  const PitchChangeCase cases[] = {
      {"same ratio again", {0.8f}, false},
      {"new active ratio", {1.25f}, false},
      {"through 1.00005", {1.00005f, 0.8f}, true},
      {"through 1", {1.0f, 1.25f}, true},
  };
  for (const PitchChangeCase& c : cases) {
    DspParams p;
    p.pitchRatio = 0.8f;
    DspChain chain = makeChain(p, 1);
    run(chain, first, 1, 480);
    // Ratios are set with no audio in between, so passing through 1 has to empty the shifters in
    // setParams itself and not in the next block.
    for (float ratio : c.ratios) {
      p.pitchRatio = ratio;
      chain.setParams(p);
    }

    // This shifter stands in for the one in the chain and must be built with the same frame size,
    // overlap argument and rate, or the exact comparison fails.
    PitchShifter reference(DspChain::kShifterFrame, 8, 48000.0f);
    std::vector<float> expected(second.size());
    // The history is fed at 0.8 even when the new ratio is 1.25, because the chain also heard the
    // first half at 0.8. Its output is overwritten by the next call; what counts is the state it
    // leaves. Both calls take 4800 samples at once while the chain works in blocks of 480, so
    // equality also needs a shifter that ignores block size.
    if (!c.restarted) reference.process(0.8f, first.data(), expected.data(), static_cast<int>(first.size()));
    reference.process(p.pitchRatio, second.data(), expected.data(), static_cast<int>(second.size()));
    EXPECT_EQ(run(chain, second, 1, 480), expected) << c.name;
  }
}

struct EchoCase {
  float sr;
  int delay;
};

TEST(DspChain, EchoImpulseResponseHasThePresetsDelaysAndLevels) {
  for (const EchoCase& e : {EchoCase{48000.0f, 14400}, EchoCase{44100.0f, 13230}, EchoCase{16000.0f, 4800}}) {
    DspChain chain = makeChain(preset("echo"), 2, e.sr);
    // Long enough for the direct sound and three repeats. The delay is 300 ms, which is 14400
    // samples at 48000 Hz and 4800 at 16000 Hz.
    const int frames = 3 * e.delay + 10;
    std::vector<float> buf(static_cast<size_t>(frames) * 2, 0.0f);
    buf[0] = 1.0f;
    buf[1] = 1.0f;
    buf = run(chain, buf, 2, 480);
    for (int c = 0; c < 2; c++) {
      const std::vector<float> y = testsig::channel(buf, 2, c);
      for (int i = 0; i < frames; i++) {
        // The direct sound keeps 1 - 0.45 = 0.55. The repeats start at 0.45 and shrink by the
        // feedback of 0.4 to 0.18 and 0.072; every other sample must be zero within the tolerance.
        float expected = 0.0f;
        if (i == 0) expected = 0.55f;
        if (i == e.delay) expected = 0.45f;
        if (i == 2 * e.delay) expected = 0.45f * 0.4f;
        if (i == 3 * e.delay) expected = 0.45f * 0.4f * 0.4f;
        ASSERT_NEAR(y[i], expected, 1e-6) << "rate " << e.sr << " channel " << c << " sample " << i;
      }
    }
  }
}

TEST(DspChain, SetParamsCutsTheReverbTailAtOnce) {
  DspParams p;
  p.reverbMix = 0.3f;
  DspChain chain = makeChain(p);
  std::vector<float> burst = testsig::interleave(testsig::noise(4800, 0.5), 2);
  run(chain, burst, 2, 480);
  const std::vector<float> silence(4800 * 2, 0.0f);
  const std::vector<float> tail = run(chain, silence, 2, 480);
  // Proves that a tail exists when parameters are left alone. Without this check the silence
  // expected below could come from a reverb that never sounded.
  EXPECT_GT(testsig::rms(tail, 0, tail.size()), 1e-3);

  // The burst fills the reverb again, since the silent run has let the first tail decay. Setting
  // identical parameters must still clear it, down to exact zeros.
  run(chain, burst, 2, 480);
  chain.setParams(p);
  EXPECT_EQ(run(chain, silence, 2, 480), silence);
}

struct ReverbCase {
  float sr;
  int firstComb;
};

// The shortest comb (1116 samples at 44100 Hz, scaled to the rate) delays the first reflection.
TEST(DspChain, ReverbReflectionsStartAfterTheShortestCombScaledToTheRate) {
  // The scaled comb length is cut to whole samples: 1116 * 48000 / 44100 is 1214.7, so 1214, and
  // at 16000 Hz 404.9 becomes 404.
  for (const ReverbCase& r : {ReverbCase{48000.0f, 1214}, ReverbCase{44100.0f, 1116}, ReverbCase{16000.0f, 404}}) {
    DspParams p;
    p.reverbMix = 0.5f;
    DspChain chain = makeChain(p, 1, r.sr);
    std::vector<float> buf(3000, 0.0f);
    buf[0] = 1.0f;
    buf = run(chain, buf, 1, 480);
    EXPECT_FLOAT_EQ(buf[0], 0.5f);
    // Exact zeros, because nothing but the direct sound may be heard before the shortest comb has
    // run through once.
    for (int i = 1; i < r.firstComb; i++) ASSERT_EQ(buf[i], 0.0f) << r.sr << " Hz, sample " << i;
    // The comb's output, averaged over four combs and passed through both allpasses, at 0.6 times the mix.
    EXPECT_FLOAT_EQ(buf[r.firstComb], 0.5f * 0.6f * 0.25f * 0.25f) << r.sr << " Hz";
  }
}

TEST(DspChain, SetParamsEmptiesTheEchoLine) {
  DspChain chain = makeChain(preset("echo"));
  run(chain, testsig::interleave(testsig::noise(4800, 0.5), 2), 2, 480);
  chain.setParams(chain.params());
  // The silence must outlast the delay of 14400 samples. Noise left in the line would come out
  // 9600 to 14399 frames into this run, so a shorter one could miss it.
  const std::vector<float> silence(20000 * 2, 0.0f);
  EXPECT_EQ(run(chain, silence, 2, 480), silence);
}

TEST(DspChain, RingModulatorRunsAtItsFrequencyOnEveryChannelOfAStereoDevice) {
  DspParams p;
  p.ringFreqHz = 35.0f;
  p.ringMix = 1.0f;
  DspChain chain = makeChain(p);
  const int frames = 48000;
  // A constant 0.5 with full ring mix becomes the modulator itself, a sine of amplitude 0.5. One
  // second holds 35 whole periods, so its RMS is 0.5 / sqrt(2), about 0.354. An oscillator that
  // moved on per sample instead of per frame would show 70 Hz on this stereo signal.
  const std::vector<float> out = run(chain, std::vector<float>(frames * 2, 0.5f), 2, 480);
  for (int c = 0; c < 2; c++) {
    const std::vector<float> y = testsig::channel(out, 2, c);
    EXPECT_NEAR(testsig::peakFrequency(y, 0, frames, 48000.0, 10.0, 200.0), 35.0, 0.05) << "channel " << c;
    EXPECT_NEAR(testsig::rms(y, 0, frames), 0.5 / std::sqrt(2.0), 1e-3);
  }
}

const char* const kPresetNames[] = {"original", "bypass", "roboter", "daemon", "tief",  "chipmunk", "yuki", "lena",
                                    "funk",     "radio",  "studio",  "asmr",   "alien", "cyborg",   "echo"};

TEST(DspChain, TheFirstChannelOfAStereoDeviceSoundsAsAMonoDeviceDoes) {
  const int frames = 3 * 4800;
  std::vector<float> mono = testsig::noise(frames, 0.3);
  const std::vector<float> tone = testsig::sine(1000.0, 0.4, frames);
  for (int i = 0; i < frames; i++) mono[i] += tone[i];
  for (const char* name : kPresetNames) {
    DspChain monoChain = makeChain(preset(name), 1);
    DspChain stereoChain = makeChain(preset(name), 2);
    // Exact equality holds only if per-frame state moves on once per frame and the second channel
    // never leaks into the first.
    EXPECT_EQ(testsig::channel(run(stereoChain, testsig::interleave(mono, 2), 2, 480), 2, 0),
              run(monoChain, mono, 1, 480))
        << name;
  }
}

TEST(DspChain, OutputDoesNotDependOnTheBlockSize) {
  // With blocks of 8192, the longest the pitch stage accepts, this leaves a last block of 77
  // frames. The short blocks therefore end at many places inside the reference blocks.
  const int frames = 3 * 8192 + 77;
  std::vector<float> mono = testsig::noise(frames, 0.3);
  const std::vector<float> tone = testsig::sine(220.0, 0.4, frames);
  for (int i = 0; i < frames; i++) mono[i] += tone[i];
  std::vector<float> in = testsig::interleave(mono, 2);
  // The second channel is inverted and halved so that the two differ; state swapped or shared
  // between channels would otherwise go unnoticed.
  for (int f = 0; f < frames; f++) in[2 * f + 1] *= -0.5f;

  for (const char* name : kPresetNames) {
    DspChain reference = makeChain(preset(name));
    const std::vector<float> expected = run(reference, in, 2, 8192);
    for (int block : {1, 21, 480}) {
      DspChain chain = makeChain(preset(name));
      EXPECT_EQ(run(chain, in, 2, block), expected) << name << ", block " << block;
    }
  }
}

TEST(DspChain, BlockLongerThan8192FramesSkipsOnlyThePitchStage) {
  DspParams p;
  p.pitchRatio = 0.8f;
  p.outputGain = 0.5f;
  // One frame above the longest block that is pitch shifted. At a peak of 0.8 and a gain of 0.5
  // the limit stays out of play, so the output must be exactly half the input.
  const std::vector<float> longBlock = testsig::interleave(testsig::noise(8193, 0.8, 5), 2);
  const std::vector<float> next = testsig::interleave(testsig::noise(4096, 0.8, 6), 2);

  DspChain chain = makeChain(p);
  std::vector<float> out = run(chain, longBlock, 2, 8193);
  for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], longBlock[i] * 0.5f) << "sample " << i;

  // The shifters never saw the long block: what follows matches a fresh chain.
  DspChain fresh = makeChain(p);
  EXPECT_EQ(run(chain, next, 2, 480), run(fresh, next, 2, 480));
}

TEST(DspChain, FiltersWorkOnEveryChannelOfAWideDevice) {
  const int channels = 12;
  const std::vector<float> in = testsig::interleave(testsig::noise(4800, 0.5), channels);
  DspChain chain = makeChain(preset("funk"), channels);
  const std::vector<float> out = run(chain, in, channels, 480);
  const std::vector<float> first = testsig::channel(out, channels, 0);
  // Guards the loop below: if the filters did nothing, all channels would still equal the first.
  EXPECT_NE(first, testsig::channel(in, channels, 0));
  for (int c = 1; c < channels; c++) EXPECT_EQ(testsig::channel(out, channels, c), first) << "channel " << c;
}

TEST(DspChain, ReinitKeepsParametersAndAdoptsTheFormat) {
  DspChain chain = makeChain(preset("daemon"));
  // Changes a stereo chain at 48000 Hz into a mono one at 16000 Hz without setting the parameters
  // again. The latency stays the same number of samples at the new rate.
  chain.init(1, 16000.0f);
  EXPECT_EQ(chain.params(), preset("daemon"));
  EXPECT_EQ(chain.latencySamples(), DspChain::kPitchDelaySamples);
  const std::vector<float> out = run(chain, testsig::sine(500.0, 0.3, 16000, 16000.0), 1, 160);
  // The tone should move from 500 to 360 Hz, a ratio of 0.72, within one percent. The search range
  // includes 500 Hz, so an unshifted tone fails, and the first 4000 samples are skipped to leave
  // out the start.
  EXPECT_NEAR(testsig::peakFrequency(out, 4000, 16000, 16000.0, 200.0, 600.0), 360.0, 3.6);
}

struct ExtremeCase {
  const char* name;
  std::function<void(DspParams&)> change;
};

// Every device rate from 8 to 192 kHz, mono and stereo: every preset's stages give finite output of a bounded level
// for noise that reaches up to half the rate, in blocks of 10 ms.
TEST(DspChain, EveryPresetStaysFiniteAndBoundedAtEveryRate) {
  const char* const names[] = {"original", "bypass", "roboter", "daemon", "tief",  "chipmunk", "yuki", "lena",
                               "funk",     "radio",  "studio",  "asmr",   "alien", "cyborg",   "echo"};
  // Input peak 0.5; the strongest stage gains (+5 dB shelf, drive into tanh, output gain 1.5) stay well below this.
  constexpr float kBound = 3.0f;
  float loudest = 0.0f;
  for (const int rate : {8000, 16000, 44100, 96000, 192000}) {
    for (const int channels : {1, 2}) {
      const std::vector<float> in = testsig::interleave(testsig::noise(rate, 0.5), channels);
      // Each rate here is a multiple of 100, so one second splits into exactly 100 blocks. The
      // loop below passes a fixed length and would run past the buffer if a shorter block were
      // left over.
      const int block = rate / 100;
      for (const char* name : names) {
        DspChain chain = makeChain(preset(name), channels, static_cast<float>(rate));
        std::vector<float> out = in;
        for (size_t pos = 0; pos < out.size(); pos += static_cast<size_t>(block * channels)) {
          // process would cap the output at 1.5 and hide both overflow and excess level, so the
          // stages are measured before the limit.
          chain.processStages(out.data() + pos, block);
        }
        float peak = 0.0f;
        // The size of the buffer means that no bad sample was found; otherwise this keeps the
        // index of the first one.
        size_t bad = out.size();
        for (size_t i = 0; i < out.size(); i++) {
          if (!std::isfinite(out[i]) && bad == out.size()) bad = i;
          // With the arguments in this order, std::max keeps the old peak when the sample is NaN.
          // The level check alone would therefore miss NaN, which is why bad is tracked
          // separately. Infinity does reach the peak and is kept out of the report below.
          peak = std::max(peak, std::fabs(out[i]));
        }
        EXPECT_EQ(bad, out.size()) << name << " at " << rate << " Hz, " << channels << " ch: sample " << bad;
        EXPECT_LE(peak, kBound) << name << " at " << rate << " Hz, " << channels << " ch";
        if (std::isfinite(peak)) loudest = std::max(loudest, peak);
      }
    }
  }
  std::cout << "[report] loudest stage output of any preset at any rate: " << loudest << "\n";
}

TEST(DspChain, ExtremeParametersNeverCrashOrProduceNaN) {
  // The values reach past float range directly or through products: echo and reverb at 1e20 are
  // finite on their own, but multiplied they give 1e40, above the float maximum of about 3.4e38.
  // Zero-like, negative, infinite and NaN settings are covered too.
  const ExtremeCase cases[] = {
      {"pitch 2^22", [](DspParams& p) { p.pitchRatio = 4194304.0f; }},
      {"pitch 5e6", [](DspParams& p) { p.pitchRatio = 5e6f; }},
      {"pitch 1e30", [](DspParams& p) { p.pitchRatio = 1e30f; }},
      {"pitch inf", [](DspParams& p) { p.pitchRatio = kInf; }},
      {"pitch NaN", [](DspParams& p) { p.pitchRatio = kNaN; }},
      {"pitch 1e-30", [](DspParams& p) { p.pitchRatio = 1e-30f; }},
      {"pitch -5", [](DspParams& p) { p.pitchRatio = -5.0f; }},
      {"pitch 2^-22", [](DspParams& p) { p.pitchRatio = 1.0f / 4194304.0f; }},
      {"formant 1e6", [](DspParams& p) { p.formantDb = 1e6f; }},
      {"formant -1e6", [](DspParams& p) { p.formantDb = -1e6f; }},
      {"formant 300", [](DspParams& p) { p.formantDb = 300.0f; }},
      {"formant 760", [](DspParams& p) { p.formantDb = 760.0f; }},
      {"formant -1600", [](DspParams& p) { p.formantDb = -1600.0f; }},
      {"formant inf", [](DspParams& p) { p.formantDb = kInf; }},
      {"formant NaN", [](DspParams& p) { p.formantDb = kNaN; }},
      {"drive 1e30", [](DspParams& p) { p.drive = 1e30f; }},
      {"drive inf", [](DspParams& p) { p.drive = kInf; }},
      {"drive NaN", [](DspParams& p) { p.drive = kNaN; }},
      {"drive -1e30", [](DspParams& p) { p.drive = -1e30f; }},
      {"echo 1e30", [](DspParams& p) { p.echoMix = 1e30f; }},
      {"echo -1e30", [](DspParams& p) { p.echoMix = -1e30f; }},
      {"echo inf", [](DspParams& p) { p.echoMix = kInf; }},
      {"echo NaN", [](DspParams& p) { p.echoMix = kNaN; }},
      {"reverb 1e30", [](DspParams& p) { p.reverbMix = 1e30f; }},
      {"echo and reverb 1e20", [](DspParams& p) { p.echoMix = 1e20f, p.reverbMix = 1e20f; }},
      {"reverb inf", [](DspParams& p) { p.reverbMix = kInf; }},
      {"reverb NaN", [](DspParams& p) { p.reverbMix = kNaN; }},
      {"ringmod 1e30", [](DspParams& p) { p.ringFreqHz = 1e30f, p.ringMix = 0.85f; }},
      {"ringmod inf", [](DspParams& p) { p.ringFreqHz = kInf, p.ringMix = 0.85f; }},
      {"ringmod NaN", [](DspParams& p) { p.ringFreqHz = kNaN, p.ringMix = 0.85f; }},
      {"bandpass 20000", [](DspParams& p) { p.highpassHz = 3200.0f, p.lowpassHz = 16000.0f; }},
      {"everything at once",
       [](DspParams& p) {
         p.pitchRatio = 5e6f, p.formantDb = 1e6f, p.drive = 1e30f, p.echoMix = 1e30f, p.reverbMix = 1e30f;
       }},
  };
  const std::vector<float> in = testsig::interleave(testsig::noise(9600, 0.9), 2);
  for (const ExtremeCase& c : cases) {
    for (float sr : {48000.0f, 16000.0f}) {
      // Starting from a preset rather than the defaults lets the extreme value meet other settings
      // that are not at their defaults.
      DspParams p = preset("roboter");
      c.change(p);
      // The final limit turns NaN into silence, so the stages are checked before it.
      DspChain stagesOnly = makeChain(p, 2, sr);
      std::vector<float> stages = in;
      // pos counts floats, so a block of 480 stereo frames advances it by 960. The 9600 frames
      // divide into 20 full blocks.
      for (size_t pos = 0; pos < stages.size(); pos += 2 * 480) stagesOnly.processStages(stages.data() + pos, 480);
      const auto bad = std::find_if(stages.begin(), stages.end(), [](float x) { return !std::isfinite(x); });
      EXPECT_EQ(bad, stages.end()) << c.name << " at " << sr << " Hz: sample " << (bad - stages.begin()) << " is "
                                   << (bad == stages.end() ? 0.0f : *bad);
      // A new chain, because the first one already carries the state of a full run.
      DspChain chain = makeChain(p, 2, sr);
      const std::vector<float> out = run(chain, in, 2, 480);
      for (size_t i = 0; i < out.size(); i++) {
        // A NaN fails this check as well, since comparing it with 1.5 is false.
        ASSERT_LE(std::fabs(out[i]), 1.5f) << c.name << " at " << sr << " Hz, sample " << i;
      }
    }
  }
}

}  // namespace
