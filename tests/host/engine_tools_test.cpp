// The engine program's offline tools and their exit codes, run as the real program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <regex>
#include <sstream>

#include "host/pitch_track.h"
#include "host/tool_runner.h"
#include "host/wav.h"

namespace {

namespace fs = std::filesystem;

// Generates WAV inputs, runs the engine on them as a child program, and checks exit code, log text
// and the audio it writes. A synthetic signal is made once for the whole suite and read by several
// tests, while each test writes its results under names of its own in the same folder. Two small
// writers build the inputs the generator does not offer: silence at another rate, and stereo.
// Pitch checks compare measured pitch with a formula for the signal, or the output with the input
// at matching instants.
const std::string kHelp =
    "engine                     JSON-Protokoll auf stdin/stdout\n"
    "engine --list              Geräte als JSON\n"
    "engine --test <preset> [--seconds N]   Live-Test Mikro→DSP→Ausgabe\n"
    "engine --selftest <in.wav> [--voice <name>] [--out <out.wav>] [--model-dir <dir>]\n"
    "                           WAV durch RVC-Stimme konvertieren (offline, 40 kHz out)\n"
    "engine --selftestdsp <preset> <in.wav> <out.wav>\n"
    "                           WAV offline durch DSP-Preset-Kette (48 kHz out)\n"
    "engine --gen-test-wav <out.wav> [--seconds N]   synthetisches Testsignal\n"
    "Presets: roboter daemon tief chipmunk yuki lena funk studio asmr alien cyborg echo original\n"
    "RVC-Stimmen: set_voice <name> lädt <modelDir>/<name>.onnx (modelDir via Env ZP_MODEL_DIR oder Kommando "
    "set_model_dir)\n";

// A file that cannot be opened yields an empty string and no error, so callers first assert the
// tool's exit code.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Wav {
  std::vector<float> samples;
  int rate = 0;
  int channels = 0;
};

// A read failure is recorded without stopping the test, since gtest's ASSERT macros need a
// function returning void. The caller then gets the Wav as the reader left it.
Wav readWav(const std::string& path) {
  Wav wav;
  std::string error;
  EXPECT_TRUE(wavRead(path, wav.samples, wav.rate, wav.channels, error)) << error;
  return wav;
}

// A 16-bit PCM file of `frames` frames of silence at `rate` with `channels` channels.
void writePcm16(const std::string& path, int rate, int channels, int frames) {
  // Appends the low `bytes` bytes of v, lowest first, as RIFF requires: 44100 (0xAC44) in two
  // bytes becomes 44 AC.
  auto le = [](std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  const std::uint32_t data = static_cast<std::uint32_t>(frames * channels * 2);
  std::string f = "RIFF";
  // The RIFF size leaves out its own 8 leading bytes, so the 44-byte header counts as 36. For
  // cd.wav, 4410 frames of 2 channels at 2 bytes give data = 17640 and a size field of 17676.
  le(f, 36 + data, 4);
  f += "WAVEfmt ";
  le(f, 16, 4);
  le(f, 1, 2);
  le(f, static_cast<std::uint32_t>(channels), 2);
  le(f, static_cast<std::uint32_t>(rate), 4);
  le(f, static_cast<std::uint32_t>(rate * channels * 2), 4);
  le(f, static_cast<std::uint32_t>(channels * 2), 2);
  le(f, 16, 2);
  f += "data";
  le(f, data, 4);
  f.append(data, '\0');
  std::ofstream(path, std::ios::binary) << f;
}

// The interleaved samples as a multi-channel float file (the tool writer writes one channel only).
void writeFloatInterleaved(const std::string& path, const std::vector<float>& samples, int rate, int channels) {
  auto le = [](std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  // samples.size() counts the values of all channels, so the vector must hold whole frames. 4801
  // stereo frames are 9602 values, or 38408 bytes.
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 4);
  std::string f = "RIFF";
  le(f, 36 + data, 4);
  f += "WAVEfmt ";
  le(f, 16, 4);
  le(f, 3, 2);
  le(f, static_cast<std::uint32_t>(channels), 2);
  le(f, static_cast<std::uint32_t>(rate), 4);
  le(f, static_cast<std::uint32_t>(rate * channels * 4), 4);
  le(f, static_cast<std::uint32_t>(channels * 4), 2);
  le(f, 32, 2);
  f += "data";
  le(f, data, 4);
  // Copies the floats as they lie in memory, which matches the file format only on a little-endian
  // host.
  f.append(reinterpret_cast<const char*>(samples.data()), data);
  std::ofstream(path, std::ios::binary) << f;
}

// The test signal's own contour, in double precision: rise 100 → 230 Hz, fall to 140 Hz, then steady; vibrato.
double expectedPitch(double t) {
  // At t = 0.75 the rise gives 100 + 65 = 165 Hz, and at t = 2.25 the fall gives 230 - 45 = 185
  // Hz. The vibrato then moves this by up to 2 % either way, 5.5 times a second.
  const double f0 = t < 1.5 ? 100.0 + 130.0 * t / 1.5 : t < 3.0 ? 230.0 - 90.0 * (t - 1.5) / 1.5 : 140.0;
  return f0 * (1.0 + 0.02 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
}

// Instants where the 3.3 Hz envelope peaks, so every window holds a loud signal.
std::vector<double> envelopePeaks(double seconds) {
  std::vector<double> times;
  // A sine envelope first peaks a quarter period in, at 0.25 / 3.3 = 0.076 s, and then every 0.303
  // s. The 0.05 s margin keeps the last measuring window inside the signal; 4.0 s gives 13
  // instants, the last at 3.712 s.
  for (double t = 0.25 / 3.3; t + 0.05 < seconds; t += 1.0 / 3.3) times.push_back(t);
  return times;
}

// Holds one temporary folder for the whole suite. Its inputs are made before the first test and
// must not be overwritten, because later tests read them again; the process id in its name keeps
// parallel runs apart.
class EngineTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = (fs::temp_directory_path() / ("zp-tools-" + std::to_string(getpid()))).string();
    fs::create_directories(dir_);
    // The default signal, 4 s at 16 kHz. If this fails, the assertion returns early and the two
    // files below are not written.
    ToolRun gen = runEngineTool({"--gen-test-wav", path("signal.wav")});
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
    writePcm16(path("cd.wav"), 44100, 2, 4410);
    writePcm16(path("empty.wav"), 16000, 1, 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string path(const std::string& name) { return dir_ + "/" + name; }

  // Static because the suite-wide set-up and tear-down run without a fixture object.
  static std::string dir_;
};
std::string EngineTools::dir_;

TEST_F(EngineTools, HelpTextKeepsItsColumns) {
  ToolRun run = runEngineTool({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kHelp);
  // Counts bytes, not characters: the umlauts and arrows take several bytes each in UTF-8.
  EXPECT_EQ(run.err.size(), 747u);
  EXPECT_EQ(run.err.find("engine.exe"), std::string::npos);
  // The two short synopses and both continuation lines start their descriptions in column 27.
  std::istringstream lines(run.err);
  std::vector<std::string> rows;
  for (std::string row; std::getline(lines, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 10u);
  // The first double space ends a synopsis, or is the start of a continuation line; the next
  // non-blank character after it must be at zero-based index 27.
  for (int i : {0, 1, 4, 6}) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(rows[i].find_first_not_of(' ', rows[i].find("  ")), 27u);
  }
}

// Every tool's failure paths and its success, with their exit codes and log lines; a failing tool leaves no file.
TEST_F(EngineTools, ExitCodeTable) {
  struct Case {
    std::vector<std::string> args;  // "@name" stands for a file in the test folder
    int exitCode;
    std::string logStart;  // the log line that must be on standard error, from its start
    std::string output;    // a file that must exist afterwards, or must not when the tool fails
  };
  // The parent folder does not exist, so the path fails both as an input and as an output.
  const std::string missing = "/nonexistent-zp-folder/x.wav";
  // Failures of the generator exit with 1. For the DSP tool, 2 means an unusable input or preset
  // and 5 an output that could not be written. /dev/full can be opened but refuses the data, which
  // reaches the write error rather than the open error. Output names are not reused between rows,
  // or a file from an earlier success would spoil a later check for absence.
  const Case cases[] = {
      {{"--gen-test-wav", "@gen.wav"}, 0, "[gen] @gen.wav geschrieben (4.0 s, 16 kHz mono float32)", "@gen.wav"},
      {{"--gen-test-wav", "@zero.wav", "--seconds", "0"}, 0, "[gen] @zero.wav geschrieben (0.0 s,", "@zero.wav"},
      {{"--gen-test-wav", missing}, 1, "[gen] Fehler: kann nicht schreiben: " + missing, ""},
      {{"--gen-test-wav", "/dev/full"}, 1, "[gen] Fehler: Schreibfehler: /dev/full", ""},
      {{"--gen-test-wav", "@neg.wav", "--seconds", "-1"},
       1,
       "[gen] Fehler: --seconds muss zwischen 0 und 3600 liegen: -1",
       "@neg.wav"},
      {{"--gen-test-wav", "@nan.wav", "--seconds", "nan"}, 1, "[gen] Fehler: --seconds muss", "@nan.wav"},
      {{"--gen-test-wav", "@inf.wav", "--seconds", "inf"}, 1, "[gen] Fehler: --seconds muss", "@inf.wav"},
      {{"--gen-test-wav", "@big.wav", "--seconds", "1e40"}, 1, "[gen] Fehler: --seconds muss", "@big.wav"},
      {{"--gen-test-wav", "@hour.wav", "--seconds", "3600.5"}, 1, "[gen] Fehler: --seconds muss", "@hour.wav"},
      {{"--selftestdsp", "chipmunk", "@signal.wav", "@dsp.wav"}, 0, "[selftestdsp] Ausgabe: @dsp.wav", "@dsp.wav"},
      {{"--selftestdsp", "chipmunk", missing, "@dsp-missing.wav"},
       2,
       "[selftestdsp] kann nicht öffnen: " + missing,
       "@dsp-missing.wav"},
      {{"--selftestdsp", "chipmunk", "@cd.wav", "@dsp-cd.wav"},
       2,
       "[selftestdsp] Resampling 44100→48000 nicht unterstützt: Resampler: unplausibles Verhältnis",
       "@dsp-cd.wav"},
      {{"--selftestdsp", "nixda", "@signal.wav", "@dsp-nixda.wav"},
       2,
       "[selftestdsp] unbekanntes Preset 'nixda'",
       "@dsp-nixda.wav"},
      // The input is read and resampled before the preset is looked up.
      {{"--selftestdsp", "nixda", "@cd.wav", "@dsp-both.wav"},
       2,
       "[selftestdsp] Resampling 44100→48000",
       "@dsp-both.wav"},
      {{"--selftestdsp", "chipmunk", "@signal.wav", missing}, 5, "[selftestdsp] kann nicht schreiben: " + missing, ""},
      {{"--selftestdsp", "chipmunk", "@signal.wav", "/dev/full"}, 5, "[selftestdsp] Schreibfehler: /dev/full", ""},
  };
  for (const Case& c : cases) {
    // Replaces each "@" in arguments, log text and output names alike, so "@gen.wav" becomes the
    // full path that the tool also prints.
    auto expand = [](std::string s) {
      for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir_ + "/");
      return s;
    };
    std::vector<std::string> args;
    std::string line;
    for (const std::string& a : c.args) {
      args.push_back(expand(a));
      line += " " + a;
    }
    SCOPED_TRACE("engine" + line);
    ToolRun run = runEngineTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string logStart = expand(c.logStart);
    // The expected text must begin a line, either the first one or one after a line break, so a
    // match in the middle of another message does not count.
    EXPECT_TRUE(run.err.starts_with(logStart) || run.err.find("\n" + logStart) != std::string::npos) << run.err;
    if (!c.output.empty()) {
      // Checks both directions: a success must leave the file and a failure must not. Rows with an
      // empty output name skip this, as their target lies outside the test folder.
      EXPECT_EQ(fs::exists(expand(c.output)), c.exitCode == 0);
    }
  }
}

TEST_F(EngineTools, TestSignalFileLengthRateAndFormat) {
  struct Case {
    std::vector<std::string> options;
    std::size_t samples;
  };
  // Lengths are seconds times 16000 with the fraction cut off: 0.0001 s is 1.6 and gives 1 sample.
  // Text that is no number counts as 0 seconds and still succeeds, unlike the out-of-range values
  // in the exit code table.
  const Case cases[] = {
      {{}, 64000}, {{"--seconds", "2.5"}, 40000}, {{"--seconds", "0.0001"}, 1}, {{"--seconds", "x"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    // All rows write the same file, so a shorter result must fully replace the longer one before
    // it.
    std::vector<std::string> args{"--gen-test-wav", path("len.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runEngineTool(args).exitCode, 0);
    const std::string bytes = readBytes(path("len.wav"));
    // A 44-byte header followed by 4 bytes per sample: the default 64000 samples make 256044
    // bytes.
    ASSERT_EQ(bytes.size(), 44 + 4 * c.samples);
    // The explicit length 2 keeps the zero byte, at which a plain C string would end.
    EXPECT_EQ(bytes.substr(20, 2), std::string("\x03\x00", 2));  // IEEE float
    EXPECT_EQ(bytes.substr(34, 2), std::string("\x20\x00", 2));  // 32 bits
    const Wav wav = readWav(path("len.wav"));
    EXPECT_EQ(wav.rate, 16000);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.samples.size(), c.samples);
  }
}

TEST_F(EngineTools, TestSignalIsTheSameEveryTime) {
  ASSERT_EQ(runEngineTool({"--gen-test-wav", path("again.wav")}).exitCode, 0);
  // Compares whole files, so the generator may use neither a varying seed nor a time stamp.
  EXPECT_EQ(readBytes(path("again.wav")), readBytes(path("signal.wav")));
}

TEST_F(EngineTools, TestSignalPitchRisesTo230AndFallsTo140) {
  const Wav wav = readWav(path("signal.wav"));
  ASSERT_EQ(wav.samples.size(), 64000u);
  double highest = 0.0;
  for (double t : envelopePeaks(4.0)) {
    SCOPED_TRACE(t);
    // The pitch search is limited to 70 to 400 Hz, which leaves room around the signal's range of
    // roughly 98 to 235 Hz.
    const double measured = pitch::yin(wav.samples, static_cast<std::size_t>(t * 16000), 16000, 70, 400);
    EXPECT_NEAR(measured, expectedPitch(t), 0.03 * expectedPitch(t));
    highest = std::max(highest, measured);
  }
  // The bound is below 230 because no envelope peak falls on the summit at 1.5 s. The nearest, at
  // 1.591 s, has 224.5 Hz on the slope and about 220 Hz with the vibrato at its lowest.
  EXPECT_GT(highest, 210.0);
  // Steady at 140 Hz after 3 s, apart from the vibrato.
  EXPECT_NEAR(pitch::yin(wav.samples, 3.712 * 16000, 16000, 70, 400), 140.0, 4.0);
  EXPECT_NEAR(pitch::yin(wav.samples, 0.076 * 16000, 16000, 70, 400), 105.0, 5.0);
}

TEST_F(EngineTools, ChipmunkRaisesThePitchByItsRatio) {
  ToolRun run = runEngineTool({"--selftestdsp", "chipmunk", path("signal.wav"), path("chipmunk.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Wav in = readWav(path("signal.wav"));
  const Wav out = readWav(path("chipmunk.wav"));
  EXPECT_EQ(out.rate, 48000);
  EXPECT_EQ(out.channels, 1);
  // One push through the resampler leaves its delay of 8 input samples (24 at 48 kHz) behind.
  EXPECT_EQ(out.samples.size(), 3 * in.samples.size() - 24);

  std::smatch m;
  const std::regex line(
      R"(\[selftestdsp\] Preset 'chipmunk': 191976 Samples @48 kHz \(4\.00 s\), Latenz 896 Samples \(18\.7 ms\), )"
      R"(Proc ([0-9]+\.[0-9]) ms → RTF ([0-9]+\.[0-9]{4})\n)");
  ASSERT_TRUE(std::regex_search(run.err, m, line)) << run.err;
  // The real-time factor is processing time over audio time, here 191976 / 48 = 3999.5 ms. The
  // tolerance covers the rounding of both printed numbers.
  EXPECT_NEAR(std::stod(m[2]), std::stod(m[1]) / (191976 / 48.0), 0.0002);

  // The output lags by the shifter's 896 samples.
  const double lag = 896.0 / 48000.0;
  std::vector<double> ratios;
  // Stopping at 3.9 s leaves space for the lag, as the output is read 0.0187 s later than the
  // input.
  for (double t : envelopePeaks(3.9)) {
    const double before = pitch::yin(in.samples, static_cast<std::size_t>(t * 16000), 16000, 70, 400);
    // The search range moves up with the pitch: 1.55 times the input's 98 to 235 Hz is about 152
    // to 364 Hz.
    const double after = pitch::yin(out.samples, static_cast<std::size_t>((t + lag) * 48000), 48000, 100, 600);
    ratios.push_back(after / before);
  }
  ASSERT_GT(ratios.size(), 10u);
  std::sort(ratios.begin(), ratios.end());
  // The median must hold the ratio tightly, while the smallest and largest values get three times
  // the tolerance because single measurements scatter more.
  EXPECT_NEAR(ratios[ratios.size() / 2], 1.55, 0.01);
  EXPECT_NEAR(ratios.front(), 1.55, 0.03);
  EXPECT_NEAR(ratios.back(), 1.55, 0.03);
}

TEST_F(EngineTools, SelftestDspMixesStereoToItsChannelAverage) {
  std::vector<float> stereo;
  for (int i = 0; i < 4801; ++i) {
    const float s = static_cast<float>(0.5 * std::sin(i * 0.05));
    stereo.push_back(s);
    // The right channel differs in sign, scale and offset, so taking one channel or the plain sum
    // would fail. For s = 0.4 it is 0.025, and the average is 0.2125.
    stereo.push_back(-0.25f * s + 0.125f);
  }
  writeFloatInterleaved(path("stereo.wav"), stereo, 48000, 2);
  // At 48 kHz input no rate change is needed and "original" reports no latency, so the output can
  // be compared sample by sample for exact equality.
  ToolRun run = runEngineTool({"--selftestdsp", "original", path("stereo.wav"), path("mono.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Wav out = readWav(path("mono.wav"));
  EXPECT_EQ(out.rate, 48000);
  EXPECT_EQ(out.channels, 1);
  ASSERT_EQ(out.samples.size(), 4801u);
  for (std::size_t i = 0; i < out.samples.size(); ++i) {
    ASSERT_EQ(out.samples[i], (stereo[2 * i] + stereo[2 * i + 1]) / 2.0f) << i;
  }
  EXPECT_NE(run.err.find("Latenz 0 Samples (0.0 ms)"), std::string::npos) << run.err;
}

TEST_F(EngineTools, SelftestDspOfAnEmptyFileWritesAnEmptyFile) {
  ToolRun run = runEngineTool({"--selftestdsp", "chipmunk", path("empty.wav"), path("empty-out.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readWav(path("empty-out.wav")).samples.size(), 0u);
  EXPECT_NE(run.err.find("0 Samples @48 kHz (0.00 s), Latenz 896 Samples (18.7 ms), Proc "), std::string::npos);
  // With no audio the factor's divisor is zero; the tool must print 0.0000 instead of a NaN or
  // infinity.
  EXPECT_NE(run.err.find("→ RTF 0.0000\n"), std::string::npos) << run.err;
}

}  // namespace
