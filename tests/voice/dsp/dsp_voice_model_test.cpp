/*
 * Checks the preset table against literal values, then the voice model that plays those presets.
 * The table tests call presetByName and presetListJson directly. The model tests go through load,
 * which puts a preset's row into the model's chain, and init, which sets the channel count and
 * sample rate. Audio then passes through run in blocks and is measured for pitch, delay, echo or
 * plain equality. Models are built inside the tests or helpers, so no audio state carries over
 * from one test to another.
 */
#include "voice/dsp/dsp_voice_model.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "voice/dsp/presets.h"
#include "voice/signals.h"

namespace {

// Apart from "bypass" these follow the order of the JSON list. The value table below is tied to
// this array by its count alone, so a new preset needs an entry in both.
const char* const kAllPresets[] = {"original", "bypass", "roboter", "daemon", "tief",  "chipmunk", "yuki", "lena",
                                   "funk",     "radio",  "studio",  "asmr",   "alien", "cyborg",   "echo"};

// Takes the interleaved buffer by value because process works in place, so the caller's signal
// stays intact for comparison. The channel count must match the one given to init. The last block
// is shortened when the frames are no multiple of the block size: 1000 frames in blocks of 480
// give 480, 480 and 40.
std::vector<float> run(VoiceModel& model, std::vector<float> buf, int channels, int block) {
  const int frames = static_cast<int>(buf.size()) / channels;
  for (int pos = 0; pos < frames; pos += block) {
    model.process(buf.data() + static_cast<size_t>(pos) * channels, std::min(block, frames - pos));
  }
  return buf;
}

TEST(Presets, ListTextIsExact) {
  const std::string expected =
      R"(["original","roboter","daemon","tief","chipmunk","yuki","lena","funk","radio","studio","asmr","alien","cyborg","echo"])";
  EXPECT_EQ(presetListJson(), expected);
  // The 14 names hold 75 letters; with 28 quotes, 13 commas and 2 brackets that makes 118, so a
  // stray space or newline would show.
  EXPECT_EQ(presetListJson().size(), 118u);
}

TEST(Presets, FifteenNamesAreFoundExactlyAsWritten) {
  for (const char* name : kAllPresets) {
    bool found = false;
    presetByName(name, found);
    EXPECT_TRUE(found) << name;
    // Every name but "bypass" is offered to clients.
    const bool listed = presetListJson().find(std::string("\"") + name + "\"") != std::string::npos;
    EXPECT_EQ(listed, std::string(name) != "bypass") << name;
  }
  // Lookup neither folds case nor trims: a trailing space or newline is enough to miss.
  for (const char* name : {"Roboter", "ORIGINAL", "", "echo ", "mls_5055", "roboter\n"}) {
    // Starts as true so that a lookup which leaves the flag alone on a miss fails the test. The
    // flag matters because a miss returns the same default values as "original".
    bool found = true;
    EXPECT_EQ(presetByName(name, found), DspParams{}) << name;
    EXPECT_FALSE(found) << name;
  }
}

// Every preset's twelve values, in field order: pitch ratio, formant dB, ring Hz, ring mix, high-pass Hz, low-pass Hz,
// drive, echo mix, echo delay ms, echo feedback, reverb mix, output gain.
TEST(Presets, EveryRowHoldsItsTwelveValues) {
  struct Row {
    const char* name;
    std::array<float, 12> values;
  };
  const Row rows[] = {
      {"original", {1, 0, 0, 0, 0, 0, 0, 0, 280, 0.35f, 0, 1}},
      {"bypass", {1, 0, 0, 0, 0, 0, 0, 0, 280, 0.35f, 0, 1}},
      {"roboter", {1, 0, 35, 0.85f, 500, 2500, 2, 0, 280, 0.35f, 0, 1.2f}},
      {"daemon", {0.72f, -3, 0, 0, 0, 900, 3, 0, 280, 0.35f, 0.22f, 1.5f}},
      {"tief", {0.8f, 0, 0, 0, 0, 2400, 0, 0, 280, 0.35f, 0.1f, 1.3f}},
      {"chipmunk", {1.55f, 4, 0, 0, 500, 0, 0, 0, 280, 0.35f, 0, 1}},
      {"yuki", {1.25f, 5, 0, 0, 0, 0, 0, 0, 280, 0.35f, 0, 1}},
      {"lena", {1.12f, 2, 0, 0, 0, 0, 0, 0, 280, 0.35f, 0, 1}},
      {"funk", {1, 0, 0, 0, 450, 3200, 4, 0, 280, 0.35f, 0, 1.4f}},
      {"radio", {1, 0, 0, 0, 450, 3200, 4, 0, 280, 0.35f, 0, 1.4f}},
      {"studio", {1, 2, 0, 0, 0, 0, 1.2f, 0, 280, 0.35f, 0, 1.15f}},
      {"asmr", {1, 3, 0, 0, 300, 0, 0, 0, 280, 0.35f, 0.18f, 1.5f}},
      {"alien", {1.3f, 3, 60, 0.4f, 0, 0, 0, 0, 280, 0.35f, 0.3f, 1}},
      {"cyborg", {0.9f, 0, 25, 0.55f, 0, 3000, 1.5f, 0, 280, 0.35f, 0, 1}},
      {"echo", {1, 0, 0, 0, 0, 0, 0, 0.45f, 300, 0.4f, 0, 1}},
  };
  const char* const fields[] = {"pitchRatio", "formantDb", "ringFreqHz",  "ringMix",      "highpassHz", "lowpassHz",
                                "drive",      "echoMix",   "echoDelayMs", "echoFeedback", "reverbMix",  "outputGain"};
  ASSERT_EQ(std::size(rows), std::size(kAllPresets));
  for (const Row& row : rows) {
    bool found = false;
    const DspParams p = presetByName(row.name, found);
    ASSERT_TRUE(found) << row.name;
    // Must keep the order of the fields array and of the rows, since the comparison goes by index
    // alone.
    const std::array<float, 12> actual = {p.pitchRatio,  p.formantDb,    p.ringFreqHz, p.ringMix,
                                          p.highpassHz,  p.lowpassHz,    p.drive,      p.echoMix,
                                          p.echoDelayMs, p.echoFeedback, p.reverbMix,  p.outputGain};
    // Exact equality works because both sides are expected to be the same float literals, with no
    // arithmetic in between.
    for (size_t i = 0; i < actual.size(); i++) EXPECT_EQ(actual[i], row.values[i]) << row.name << " " << fields[i];
  }
}

TEST(Presets, TwinsCarryIdenticalValues) {
  bool found = false;
  EXPECT_EQ(presetByName("bypass", found), DspParams{});
  EXPECT_EQ(presetByName("original", found), DspParams{});
  EXPECT_EQ(presetByName("funk", found), presetByName("radio", found));
}

TEST(DspVoiceModel, FreshModelIsTheOriginalEffectVoice) {
  const DspVoiceModel model;
  EXPECT_EQ(model.kind(), "dsp");
  EXPECT_EQ(model.current(), "original");
  EXPECT_EQ(model.latencySamples(), 0);
  EXPECT_EQ(model.chain.params(), DspParams{});
}

TEST(DspVoiceModel, LoadSetsTheRowAndTheName) {
  DspVoiceModel model;
  std::string err;
  ASSERT_TRUE(model.load("bypass", err));
  EXPECT_EQ(model.current(), "bypass");
  EXPECT_EQ(model.chain.params(), DspParams{});

  // Funk and radio share their values, so a second model supplies the expected row, and only
  // current() can tell the two presets apart.
  DspVoiceModel radio;
  ASSERT_TRUE(radio.load("radio", err));
  ASSERT_TRUE(model.load("funk", err));
  EXPECT_EQ(model.chain.params(), radio.chain.params());
  EXPECT_EQ(model.current(), "funk");
  EXPECT_TRUE(err.empty());
}

TEST(DspVoiceModel, UnknownNameFailsAndChangesNothing) {
  DspVoiceModel model;
  DspVoiceModel twin;
  std::string err;
  for (DspVoiceModel* m : {&model, &twin}) {
    m->init(2, 48000.0f);
    ASSERT_TRUE(m->load("alien", err));
  }
  const std::vector<float> in = testsig::interleave(testsig::noise(9600, 0.5), 2);
  // Fills the delay lines and shifters of both models alike. On empty chains, a failed load that
  // wrongly cleared the state would go unnoticed.
  run(model, in, 2, 480);
  run(twin, in, 2, 480);

  EXPECT_FALSE(model.load("Roboter", err));
  EXPECT_EQ(err, "unbekanntes Preset: Roboter");
  EXPECT_EQ(model.current(), "alien");
  // Alien shifts pitch by 1.3, so falling back to the default row would drop the latency to 0
  // here.
  EXPECT_EQ(model.latencySamples(), DspChain::kPitchDelaySamples);
  // The chain was not touched: reverb, echo and shifters carry on exactly like the twin's.
  EXPECT_EQ(run(model, in, 2, 480), run(twin, in, 2, 480));
}

TEST(DspVoiceModel, LatencyFollowsThePitchStage) {
  for (const char* name : kAllPresets) {
    DspVoiceModel model;
    std::string err;
    ASSERT_TRUE(model.load(name, err));
    // Holds even for presets that shift pitch, such as daemon at 0.72: load is allowed before
    // init, but no delay is reported until then.
    EXPECT_EQ(model.latencySamples(), 0) << name << " before init";
  }
  DspVoiceModel model;
  std::string err;
  model.init(2, 48000.0f);
  ASSERT_TRUE(model.load("daemon", err));
  EXPECT_EQ(model.latencySamples(), DspChain::kPitchDelaySamples);
  // Roboter has a pitch ratio of 1, so the latency must fall back to 0 with the load itself,
  // without another init.
  ASSERT_TRUE(model.load("roboter", err));
  EXPECT_EQ(model.latencySamples(), 0);
}

TEST(DspVoiceModel, ReinitKeepsTheEchoAndSizesItsLineForTheNewRate) {
  DspVoiceModel model;
  std::string err;
  ASSERT_TRUE(model.load("echo", err));
  // Comes after load on purpose: init must keep the loaded parameters while adapting to the new
  // rate.
  model.init(1, 16000.0f);
  EXPECT_EQ(model.chain.params().echoMix, 0.45f);
  EXPECT_EQ(model.chain.params().echoDelayMs, 300.0f);
  EXPECT_EQ(model.chain.params().echoFeedback, 0.4f);
  std::vector<float> impulse(10000, 0.0f);
  impulse[0] = 1.0f;
  const std::vector<float> out = run(model, impulse, 1, 160);
  // 300 ms at 16000 Hz is 4800 samples, where the impulse returns at the echo mix of 0.45. The
  // second repeat, at 9600, has also passed the feedback: 0.45 * 0.4 = 0.18. The buffer of 10000
  // samples is just long enough to hold it.
  EXPECT_FLOAT_EQ(out[4800], 0.45f);
  EXPECT_FLOAT_EQ(out[9600], 0.18f);
  EXPECT_EQ(model.current(), "echo");
}

struct ShiftCase {
  const char* preset;
  double ratio;
};

// Uses a new model per call and returns the first channel. The load is checked with EXPECT_TRUE
// because ASSERT_TRUE returns without a value and would not compile in a function that returns
// one.
std::vector<float> throughPreset(const char* preset, const std::vector<float>& mono) {
  DspVoiceModel model;
  std::string err;
  model.init(2, 48000.0f);
  EXPECT_TRUE(model.load(preset, err)) << preset;
  return testsig::channel(run(model, testsig::interleave(mono, 2), 2, 480), 2, 0);
}

// The presets whose ratio differs from 1. The ratios are written out again so that the measured
// pitch is not judged by the table under test.
const ShiftCase kPitchPresets[] = {{"daemon", 0.72}, {"tief", 0.8},  {"chipmunk", 1.55}, {"yuki", 1.25},
                                   {"lena", 1.12},   {"alien", 1.3}, {"cyborg", 0.9}};

TEST(DspVoiceModel, PitchPresetsMoveASineByTheirRatio) {
  const std::vector<float> in = testsig::sine(375.0, 0.25, 12000 + 8192);
  for (const ShiftCase& c : kPitchPresets) {
    const std::vector<float> out = throughPreset(c.preset, in);
    const double expected = 375.0 * c.ratio;
    // The first 12000 samples are left out to let the chain settle. The search range covers the
    // expected pitches, from 270 Hz for daemon to 581.25 Hz for chipmunk, and the tolerance of
    // half a percent is 1.35 Hz at the low end.
    EXPECT_NEAR(testsig::peakFrequency(out, 12000, 12000 + 8192, 48000.0, 150.0, 800.0), expected, 0.005 * expected)
        << c.preset;
  }
}

// The swell of a noise's level comes out as late as the model reports, the pitch stage's delay. Noise, since the
// delay of a single shifted tone's envelope varies by some hundred samples with its frequency. Reverb-free presets
// only: a tail moves the swell.
TEST(DspVoiceModel, PitchPresetsDelayByTheirReportedLatency) {
  const int frames = 4 * 48000;
  const double swellHz = 8.0;
  std::vector<float> in = testsig::noise(frames, 0.3);
  for (int i = 0; i < frames; i++) {
    in[i] *= static_cast<float>(1.0 + 0.5 * std::sin(2.0 * testsig::kPi * swellHz * i / 48000.0));
  }
  for (const ShiftCase& c : kPitchPresets) {
    bool found = false;
    // Skips daemon, tief and alien, leaving chipmunk, yuki, lena and cyborg.
    if (presetByName(c.preset, found).reverbMix > 0.0f) continue;
    DspVoiceModel model;
    std::string err;
    model.init(2, 48000.0f);
    ASSERT_TRUE(model.load(c.preset, err)) << c.preset;
    const std::vector<float> out = testsig::channel(run(model, testsig::interleave(in, 2), 2, 480), 2, 0);
    const size_t begin = 12000;
    // One 8 Hz period is 6000 samples, so the window ends at 12000 + 180000 = 192000, exactly the
    // signal's length. Changing the swell rate or the duration means adjusting this too.
    const size_t end = begin + 30 * 6000;  // whole periods of the swell
    // The remainder wraps the phase difference into half a turn either way, so only delays up to
    // 3000 samples can be told apart.
    const double lag = std::remainder(testsig::powerModulationPhase(out, begin, end, swellHz, 48000.0) -
                                          testsig::powerModulationPhase(in, begin, end, swellHz, 48000.0),
                                      2.0 * testsig::kPi);
    // Converts phase to samples, a full turn being 6000. The tolerance of 48 samples is one
    // millisecond.
    EXPECT_NEAR(lag / (2.0 * testsig::kPi * swellHz) * 48000.0, model.latencySamples(), 48.0) << c.preset;
  }
}

TEST(DspVoiceModel, WorksThroughTheInterface) {
  std::unique_ptr<VoiceModel> model = std::make_unique<DspVoiceModel>();
  std::string err;
  model->init(2, 48000.0f);
  ASSERT_TRUE(model->load("roboter", err));
  std::vector<float> buf = testsig::interleave(testsig::sine(440.0, 0.5, 480), 2);
  // Copied before process overwrites buf in place.
  const std::vector<float> in = buf;
  model->process(buf.data(), 480);
  EXPECT_NE(buf, in);
  EXPECT_EQ(model->kind(), "dsp");
  EXPECT_EQ(model->current(), "roboter");
}

}  // namespace
