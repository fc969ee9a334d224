// The engine program's offline tools and their exit codes, run as the real program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>

#include "host/tools/tool_runner.h"
#include "host/wav/wav.h"
#include "support/pitch_track.h"
#include "voice/core/polyphase_resampler.h"
#include "voice/dsp/dsp_chain.h"
#include "voice/dsp/presets.h"
#include "voice/signals.h"

namespace {

namespace fs = std::filesystem;

// The tool's text for the pitch stage's delay at 48 kHz: "Latenz <samples> Samples (<ms> ms)".
std::string pitchLatencyText() {
  char text[64];
  std::snprintf(text, sizeof text, "Latenz %d Samples (%.1f ms)", DspChain::kPitchDelaySamples,
                DspChain::kPitchDelaySamples * 1000.0 / 48000.0);
  return text;
}

// The help text's ten lines as defined for the Windows program, "engine.exe", with "radio" among the presets.
const char* const kDefinedHelp[] = {
    "engine.exe                 JSON-Protokoll auf stdin/stdout",
    "engine.exe --list          Geräte als JSON",
    "engine.exe --test <preset> [--seconds N]   Live-Test Mikro→DSP→Ausgabe",
    "engine.exe --selftest <in.wav> [--voice <name>] [--out <out.wav>] [--model-dir <dir>]",
    "                           WAV durch RVC-Stimme konvertieren (offline, 40 kHz out)",
    "engine.exe --selftestdsp <preset> <in.wav> <out.wav>",
    "                           WAV offline durch DSP-Preset-Kette (48 kHz out)",
    "engine.exe --gen-test-wav <out.wav> [--seconds N]   synthetisches Testsignal",
    "Presets: roboter daemon tief chipmunk yuki lena funk radio studio asmr alien cyborg echo original",
    ("RVC-Stimmen: set_voice <name> lädt <modelDir>/<name>.onnx (modelDir via Env ZP_MODEL_DIR oder Kommando "
     "set_model_dir)"),
};
constexpr size_t kDefinedHelpBytes = 769;
constexpr size_t kDescriptionColumn = 27;

// A defined line with the program's name on this system, "engine": a description that started in the
// description column still starts there, any other keeps its spacing.
std::string onThisSystem(const std::string& line) {
  if (line.rfind("engine.exe", 0) != 0) return line;
  std::string renamed = "engine" + line.substr(10);
  const size_t text = line.find_first_not_of(' ', line.find("  "));
  if (text != kDescriptionColumn) return renamed;
  const size_t synopsisEnd = renamed.find("  ");
  return renamed.substr(0, synopsisEnd) + std::string(kDescriptionColumn - synopsisEnd, ' ') +
         renamed.substr(renamed.find_first_not_of(' ', synopsisEnd));
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Wav {
  std::vector<float> samples;
  int rate = 0;
  int channels = 0;
};

Wav readWav(const std::string& path) {
  Wav wav;
  std::string error;
  EXPECT_TRUE(wavRead(path, wav.samples, wav.rate, wav.channels, error)) << error;
  return wav;
}

// A WAV file of format `code` (1 PCM, 3 float) holding `payload` as its data chunk.
void writeWav(const std::string& path, int code, int bitsPerSample, int rate, int channels,
              const std::string& payload) {
  auto le = [](std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  const int frameBytes = channels * bitsPerSample / 8;
  const auto data = static_cast<std::uint32_t>(payload.size());
  std::string f = "RIFF";
  le(f, 36 + data, 4);
  f += "WAVEfmt ";
  le(f, 16, 4);
  le(f, static_cast<std::uint32_t>(code), 2);
  le(f, static_cast<std::uint32_t>(channels), 2);
  le(f, static_cast<std::uint32_t>(rate), 4);
  le(f, static_cast<std::uint32_t>(rate * frameBytes), 4);
  le(f, static_cast<std::uint32_t>(frameBytes), 2);
  le(f, static_cast<std::uint32_t>(bitsPerSample), 2);
  f += "data";
  le(f, data, 4);
  f += payload;
  std::ofstream(path, std::ios::binary) << f;
}

// A 16-bit PCM file of `frames` frames of silence at `rate` with `channels` channels.
void writePcm16(const std::string& path, int rate, int channels, int frames) {
  writeWav(path, 1, 16, rate, channels, std::string(static_cast<size_t>(frames * channels * 2), '\0'));
}

// The interleaved samples as a multi-channel float file (the tool writer writes one channel only).
void writeFloatInterleaved(const std::string& path, const std::vector<float>& samples, int rate, int channels) {
  writeWav(path, 3, 32, rate, channels,
           std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)));
}

// The test signal's own contour, in double precision: rise 100 → 230 Hz, fall to 140 Hz, then steady; vibrato.
double expectedPitch(double t) {
  const double f0 = t < 1.5 ? 100.0 + 130.0 * t / 1.5 : t < 3.0 ? 230.0 - 90.0 * (t - 1.5) / 1.5 : 140.0;
  return f0 * (1.0 + 0.02 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
}

// Instants where the 3.3 Hz envelope peaks, so every window holds a loud signal.
std::vector<double> envelopePeaks(double seconds) {
  std::vector<double> times;
  for (double t = 0.25 / 3.3; t + 0.05 < seconds; t += 1.0 / 3.3) times.push_back(t);
  return times;
}

class EngineTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = (fs::temp_directory_path() / ("zp-tools-" + std::to_string(getpid()))).string();
    fs::create_directories(dir_);
    ToolRun gen = runEngineTool({"--gen-test-wav", path("signal.wav")});
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
    writePcm16(path("cd.wav"), 44100, 2, 4410);
    writePcm16(path("odd-rate.wav"), 44101, 2, 4410);  // shares no grid with 16 or 48 kHz
    writePcm16(path("empty.wav"), 16000, 1, 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string path(const std::string& name) { return dir_ + "/" + name; }

  // `s` with every "<d>/" replaced by the test folder.
  static std::string expand(std::string s) {
    for (std::size_t at; (at = s.find("<d>/")) != std::string::npos;) s.replace(at, 4, dir_ + "/");
    return s;
  }

  // The words of an exit code table row expanded for the run; `line` gets them as written, each after a blank.
  static std::vector<std::string> expandArgs(const std::vector<std::string>& words, std::string& line) {
    std::vector<std::string> args;
    for (const std::string& word : words) {
      args.push_back(expand(word));
      line += " " + word;
    }
    return args;
  }

  // Checks a run against its exit code table row: its exit code, nothing on standard output, a log line beginning
  // with `logStart`, and `output` (unless empty) existing exactly when the tool succeeded. Both may hold "<d>/".
  static void expectRow(const ToolRun& run, int exitCode, const std::string& logStart, const std::string& output) {
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string start = expand(logStart);
    EXPECT_TRUE(run.err.starts_with(start) || run.err.find("\n" + start) != std::string::npos) << run.err;
    if (!output.empty()) {
      EXPECT_EQ(fs::exists(expand(output)), exitCode == 0);
    }
  }

  static std::string dir_;
};
std::string EngineTools::dir_;

TEST_F(EngineTools, HelpTextKeepsItsColumns) {
  ToolRun run = runEngineTool({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  std::string defined;
  std::string expected;
  for (const char* line : kDefinedHelp) {
    defined += std::string(line) + "\n";
    expected += onThisSystem(line) + "\n";
  }
  ASSERT_EQ(defined.size(), kDefinedHelpBytes);
  EXPECT_EQ(run.err, expected);
  // Four lines lose the four bytes of ".exe"; the two whose descriptions stay in their column keep their length.
  EXPECT_EQ(run.err.size(), kDefinedHelpBytes - 4 * 4);
  // The two short synopses and both continuation lines start their descriptions in the description column.
  std::istringstream lines(run.err);
  std::vector<std::string> rows;
  for (std::string row; std::getline(lines, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 10u);
  for (int i : {0, 1, 4, 6}) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(rows[i].find_first_not_of(' ', rows[i].find("  ")), kDescriptionColumn);
  }
  // The presets line names every preset offered to clients, each once.
  std::istringstream presetLine(rows[8].substr(std::string("Presets:").size()));
  std::vector<std::string> helpNames{std::istream_iterator<std::string>(presetLine), {}};
  const std::regex quoted("\"([^\"]+)\"");
  const std::string list = presetListJson();
  std::vector<std::string> listed;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted); it != std::sregex_iterator(); ++it) {
    listed.push_back((*it)[1]);
  }
  std::sort(helpNames.begin(), helpNames.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(helpNames, listed);
  EXPECT_EQ(listed.size(), 14u);
}

// Every tool's failure paths and its success, with their exit codes and log lines; a failing tool leaves no file.
TEST_F(EngineTools, ExitCodeTable) {
  struct Case {
    std::vector<std::string> args;  // "<d>/name" stands for a file in the test folder
    int exitCode;
    std::string logStart;  // the log line that must be on standard error, from its start
    std::string output;    // a file that must exist afterwards, or must not when the tool fails
  };
  const std::string missing = "/nonexistent-zp-folder/x.wav";
  const Case cases[] = {
      {{"--gen-test-wav", "<d>/gen.wav"},
       0,
       "[gen] <d>/gen.wav geschrieben (4.0 s, 16 kHz mono float32)",
       "<d>/gen.wav"},
      {{"--gen-test-wav", "<d>/zero.wav", "--seconds", "0"},
       0,
       "[gen] <d>/zero.wav geschrieben (0.0 s,",
       "<d>/zero.wav"},
      {{"--gen-test-wav", missing}, 1, "[gen] Fehler: kann nicht schreiben: " + missing, ""},
      {{"--gen-test-wav", "/dev/full"}, 1, "[gen] Fehler: Schreibfehler: /dev/full", ""},
      {{"--gen-test-wav", "<d>/neg.wav", "--seconds", "-1"},
       1,
       "[gen] Fehler: --seconds muss zwischen 0 und 3600 liegen: -1",
       "<d>/neg.wav"},
      {{"--gen-test-wav", "<d>/nan.wav", "--seconds", "nan"}, 1, "[gen] Fehler: --seconds muss", "<d>/nan.wav"},
      {{"--gen-test-wav", "<d>/inf.wav", "--seconds", "inf"}, 1, "[gen] Fehler: --seconds muss", "<d>/inf.wav"},
      {{"--gen-test-wav", "<d>/big.wav", "--seconds", "1e40"}, 1, "[gen] Fehler: --seconds muss", "<d>/big.wav"},
      {{"--gen-test-wav", "<d>/hour.wav", "--seconds", "3600.5"}, 1, "[gen] Fehler: --seconds muss", "<d>/hour.wav"},
      {{"--selftestdsp", "chipmunk", "<d>/signal.wav", "<d>/dsp.wav"},
       0,
       "[selftestdsp] Ausgabe: <d>/dsp.wav",
       "<d>/dsp.wav"},
      {{"--selftestdsp", "chipmunk", missing, "<d>/dsp-missing.wav"},
       2,
       "[selftestdsp] kann nicht öffnen: " + missing,
       "<d>/dsp-missing.wav"},
      {{"--selftestdsp", "chipmunk", "<d>/cd.wav", "<d>/dsp-cd.wav"},
       0,
       "[selftestdsp] Ausgabe: <d>/dsp-cd.wav",
       "<d>/dsp-cd.wav"},
      {{"--selftestdsp", "chipmunk", "<d>/odd-rate.wav", "<d>/dsp-odd.wav"},
       2,
       "[selftestdsp] Resampling 44101→48000 nicht unterstützt: Resampler: unplausibles Verhältnis",
       "<d>/dsp-odd.wav"},
      {{"--selftestdsp", "nixda", "<d>/signal.wav", "<d>/dsp-nixda.wav"},
       2,
       "[selftestdsp] unbekanntes Preset 'nixda'",
       "<d>/dsp-nixda.wav"},
      // The input is read and resampled before the preset is looked up.
      {{"--selftestdsp", "nixda", "<d>/odd-rate.wav", "<d>/dsp-both.wav"},
       2,
       "[selftestdsp] Resampling 44101→48000",
       "<d>/dsp-both.wav"},
      {{"--selftestdsp", "chipmunk", "<d>/signal.wav", missing},
       5,
       "[selftestdsp] kann nicht schreiben: " + missing,
       ""},
      {{"--selftestdsp", "chipmunk", "<d>/signal.wav", "/dev/full"}, 5, "[selftestdsp] Schreibfehler: /dev/full", ""},
  };
  for (const Case& c : cases) {
    std::string line;
    const std::vector<std::string> args = expandArgs(c.args, line);
    SCOPED_TRACE("engine" + line);
    expectRow(runEngineTool(args), c.exitCode, c.logStart, c.output);
  }
}

// Without a reachable audio server "--list" prints the failure reply and ends with 0; "--test" ends with 2.
TEST_F(EngineTools, DeviceToolsWithoutAnAudioServer) {
  const std::map<std::string, std::string> noServer{{"PULSE_SERVER", "unix:" + path("no-socket")}};
  ToolRun list = runEngineTool({"--list"}, noServer);
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_TRUE(list.out.starts_with(R"({"ok":false,"error":")")) << list.out;
  EXPECT_TRUE(list.out.ends_with("}\n")) << list.out;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1);

  ToolRun test = runEngineTool({"--test", "roboter", "--seconds", "1"}, noServer);
  EXPECT_EQ(test.exitCode, 2);
  EXPECT_EQ(test.out, "");
  EXPECT_TRUE(test.err.starts_with("[test] Geräte:\n[test] Enumerierung fehlgeschlagen: ")) << test.err;
}

TEST_F(EngineTools, TestSignalFileLengthRateAndFormat) {
  struct Case {
    std::vector<std::string> options;
    std::size_t samples;
  };
  const Case cases[] = {
      {{}, 64000}, {{"--seconds", "2.5"}, 40000}, {{"--seconds", "0.0001"}, 1}, {{"--seconds", "x"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    std::vector<std::string> args{"--gen-test-wav", path("len.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runEngineTool(args).exitCode, 0);
    const std::string bytes = readBytes(path("len.wav"));
    ASSERT_EQ(bytes.size(), 44 + 4 * c.samples);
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
  EXPECT_EQ(readBytes(path("again.wav")), readBytes(path("signal.wav")));
}

TEST_F(EngineTools, TestSignalPitchRisesTo230AndFallsTo140) {
  const Wav wav = readWav(path("signal.wav"));
  ASSERT_EQ(wav.samples.size(), 64000u);
  double highest = 0.0;
  for (double t : envelopePeaks(4.0)) {
    SCOPED_TRACE(t);
    const double measured = pitch::yin(wav.samples, static_cast<std::size_t>(t * 16000), 16000, 70, 400);
    EXPECT_NEAR(measured, expectedPitch(t), 0.03 * expectedPitch(t));
    highest = std::max(highest, measured);
  }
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
  const std::regex line(R"(\[selftestdsp\] Preset 'chipmunk': 191976 Samples @48 kHz \(4\.00 s\), )" +
                        std::regex_replace(pitchLatencyText(), std::regex(R"([.()])"), R"(\$&)") +
                        R"(, Proc ([0-9]+\.[0-9]) ms → RTF ([0-9]+\.[0-9]{4})\n)");
  ASSERT_TRUE(std::regex_search(run.err, m, line)) << run.err;
  EXPECT_NEAR(std::stod(m[2]), std::stod(m[1]) / (191976 / 48.0), 0.0002);

  // The output lags by the pitch stage's delay.
  const double lag = DspChain::kPitchDelaySamples / 48000.0;
  std::vector<double> ratios;
  for (double t : envelopePeaks(3.9)) {
    const double before = pitch::yin(in.samples, static_cast<std::size_t>(t * 16000), 16000, 70, 400);
    const double after = pitch::yin(out.samples, static_cast<std::size_t>((t + lag) * 48000), 48000, 100, 600);
    ratios.push_back(after / before);
  }
  ASSERT_GT(ratios.size(), 10u);
  std::sort(ratios.begin(), ratios.end());
  EXPECT_NEAR(ratios[ratios.size() / 2], 1.55, 0.01);
  EXPECT_NEAR(ratios.front(), 1.55, 0.03);
  EXPECT_NEAR(ratios.back(), 1.55, 0.03);
}

TEST_F(EngineTools, SelftestDspMixesStereoToItsChannelAverage) {
  std::vector<float> stereo;
  for (int i = 0; i < 4801; ++i) {
    const float s = static_cast<float>(0.5 * std::sin(i * 0.05));
    stereo.push_back(s);
    stereo.push_back(-0.25f * s + 0.125f);
  }
  writeFloatInterleaved(path("stereo.wav"), stereo, 48000, 2);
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

// Files at the rates of common recordings come out at 48 kHz with their length and pitch.
TEST_F(EngineTools, SelftestDspBringsEveryFileRateTo48kHz) {
  for (const int rate : {8000, 11025, 16000, 22050, 32000, 44100, 96000}) {
    SCOPED_TRACE(rate);
    const std::string in = path("tone" + std::to_string(rate) + ".wav");
    const std::string out = path("tone" + std::to_string(rate) + "-out.wav");
    writeFloatInterleaved(in, testsig::sine(1000.0, 0.5, rate / 2, rate), rate, 1);
    ToolRun run = runEngineTool({"--selftestdsp", "original", in, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Wav wav = readWav(out);
    EXPECT_EQ(wav.rate, 48000);
    // Half a second, short of the filter's reach at the end.
    EXPECT_NEAR(static_cast<double>(wav.samples.size()), 24000.0, 48.0);
    ASSERT_GT(wav.samples.size(), 20000u);
    EXPECT_NEAR(testsig::peakFrequency(wav.samples, 2400, 7200, 48000.0, 500.0, 2000.0), 1000.0, 0.5);
    EXPECT_NEAR(testsig::rms(wav.samples, 2400, 19200), 0.5 / std::sqrt(2.0), 0.02);
  }
}

TEST_F(EngineTools, SelftestDspOfAnEmptyFileWritesAnEmptyFile) {
  ToolRun run = runEngineTool({"--selftestdsp", "chipmunk", path("empty.wav"), path("empty-out.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readWav(path("empty-out.wav")).samples.size(), 0u);
  EXPECT_NE(run.err.find("0 Samples @48 kHz (0.00 s), " + pitchLatencyText() + ", Proc "), std::string::npos);
  EXPECT_NE(run.err.find("→ RTF 0.0000\n"), std::string::npos) << run.err;
}

}  // namespace

// The neural offline conversion on the stand-in models: the voice model outputs 400 samples at 40 kHz per 160 input
// samples, a sine at the estimated pitch.
// Length of n samples at `rate` after one push through the 16 kHz resampler of the tool.
std::size_t resampledLength(std::size_t n, int rate) {
  PolyphaseResampler resampler(rate, 16000, 16);
  std::vector<float> in(n, 0.0f), out;
  return resampler.push(in.data(), n, out);
}

class SelftestTool : public EngineTools {
 protected:
  static void SetUpTestSuite() {
    EngineTools::SetUpTestSuite();
    ASSERT_EQ(runEngineTool({"--gen-test-wav", path("short.wav"), "--seconds", "2.5"}).exitCode, 0);
    writeFloatInterleaved(path("odd.wav"), std::vector<float>(16001, 0.1f), 16000, 1);
    writeFloatInterleaved(path("short48.wav"), std::vector<float>(120000, 0.1f), 48000, 1);
    writeFloatInterleaved(path("short44.wav"), std::vector<float>(110250, 0.1f), 44100, 1);
    writeFloatInterleaved(path("short22.wav"), std::vector<float>(55125, 0.1f), 22050, 1);
    // A model folder with the voice "jonas" and no base models, and a user data folder holding the same.
    for (const std::string& folder :
         {path("models"), path("data/zirpomat/models"), path("home/.local/share/zirpomat/models")}) {
      fs::create_directories(folder);
      fs::copy_file(voice("voice_sine"), folder + "/jonas.onnx");
    }
    fs::create_directories(path("nothing"));
    // A voice with a backslash is a path as given: the voice back\slash must not load this file of the model folder.
    fs::copy_file(voice("voice_sine"), path("models") + "/back\\slash.onnx");
  }

  static std::string voice(const std::string& name) {
    return std::string(ZP_STAND_IN_MODEL_DIR) + "/voices/" + name + ".onnx";
  }
  static std::string base(const std::string& name) { return std::string(ZP_STAND_IN_MODEL_DIR) + "/" + name; }

  // Runs "--selftest" with the base models of the stand-in folder "base" unless `env` names others.
  static ToolRun selftest(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    env.emplace("ZP_BASE_MODEL_DIR", base("base"));
    env.emplace("ZP_MODEL_DIR", "");
    env.emplace("ZP_RVC_CHUNK_MS", "");
    args.insert(args.begin(), "--selftest");
    return runEngineTool(args, env);
  }
};

TEST_F(SelftestTool, ExitCodeTable) {
  struct Case {
    std::vector<std::string> args;  // after "--selftest"; "<d>/name" stands for a file in the test folder
    std::map<std::string, std::string> env;
    int exitCode;
    std::string logStart;
    std::string output;  // must exist afterwards exactly when the tool succeeds
  };
  const std::string sine = voice("voice_sine");
  const std::string missing = "/nonexistent-zp-folder/x.wav";
  const Case cases[] = {
      {{"<d>/short.wav", "--voice", sine, "--out", "<d>/a.wav"},
       {},
       0,
       "[selftest] Ausgabe: <d>/a.wav (100000 Samples @40 kHz)",
       "<d>/a.wav"},
      {{missing, "--voice", sine, "--out", "<d>/b.wav"},
       {},
       2,
       "[selftest] kann nicht öffnen: " + missing,
       "<d>/b.wav"},
      {{"<d>/odd-rate.wav", "--voice", sine, "--out", "<d>/c.wav"},
       {},
       2,
       "[selftest] Resampling 44101→16000 nicht unterstützt: Resampler: unplausibles Verhältnis",
       "<d>/c.wav"},
      {{"<d>/short.wav", "--voice", sine, "--model-dir", "<d>/nothing", "--out", "<d>/d.wav"},
       {{"ZP_BASE_MODEL_DIR", "<d>/nothing"}},
       3,
       "[selftest] init: ",
       "<d>/d.wav"},
      {{"<d>/short.wav", "--voice", "nixda", "--model-dir", "<d>/models", "--out", "<d>/e.wav"},
       {},
       3,
       "[selftest] voice: ",
       "<d>/e.wav"},
      {{"<d>/short.wav", "--voice", "back\\slash", "--model-dir", "<d>/models", "--out", "<d>/g.wav"},
       {},
       3,
       "[rvc] lade Stimme back\\slash …\n",
       "<d>/g.wav"},
      {{"<d>/short.wav", "--voice", sine, "--out", "<d>/f.wav"},
       {{"ZP_BASE_MODEL_DIR", base("base_bad_rmvpe")}},
       4,
       "[selftest] convert @0.00s: rmvpe: unerwartete Ausgabeform",
       "<d>/f.wav"},
      {{"<d>/short.wav", "--voice", sine, "--out", missing}, {}, 5, "[selftest] kann nicht schreiben: " + missing, ""},
      {{"<d>/short.wav", "--voice", sine, "--out", "/dev/full"}, {}, 5, "[selftest] Schreibfehler: /dev/full", ""},
  };
  for (const Case& c : cases) {
    std::string line;
    const std::vector<std::string> args = expandArgs(c.args, line);
    SCOPED_TRACE("engine --selftest" + line);
    std::map<std::string, std::string> env;
    for (const auto& [key, value] : c.env) env[key] = expand(value);
    expectRow(selftest(args, env), c.exitCode, c.logStart, c.output);
  }
}

TEST_F(SelftestTool, OutputAt40kHzIsAtMostTwoAndAHalfSamplesPerInputSample) {
  struct Case {
    std::string input;
    std::string chunkMs;  // ZP_RVC_CHUNK_MS, empty for the default
    std::size_t samples;  // 16 kHz samples after mixing and resampling
    int chunks;
    int chunkMsLogged;
  };
  const Case cases[] = {
      {"short.wav", "", 40000, 3, 1000},    // the last chunk is cut from 40000 to 20000 samples
      {"odd.wav", "", 16001, 2, 1000},      // one sample into the second chunk: 2 of its 40000 samples are kept
      {"short.wav", "500", 40000, 5, 500},  // chunks whole
      {"short48.wav", "", resampledLength(120000, 48000), 3, 1000},
      {"short44.wav", "", resampledLength(110250, 44100), 3, 1000},
      {"short22.wav", "", resampledLength(55125, 22050), 3, 1000},
      {"empty.wav", "", 0, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " " + c.chunkMs);
    const std::string out = path("conv-" + c.input);
    ToolRun run =
        selftest({path(c.input), "--voice", voice("voice_sine"), "--out", out}, {{"ZP_RVC_CHUNK_MS", c.chunkMs}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Wav wav = readWav(out);
    EXPECT_EQ(wav.rate, 40000);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.samples.size(), c.samples * 5 / 2);
    EXPECT_NE(
        run.err.find("[selftest] Ausgabe: " + out + " (" + std::to_string(c.samples * 5 / 2) + " Samples @40 kHz)\n"),
        std::string::npos)
        << run.err;

    std::smatch m;
    const std::regex chunkLine(R"(\[selftest\] ([0-9]+) Chunks à ([0-9]+) ms \| Stage-Zeiten gesamt: mel [0-9]+ ms, )"
                               R"(rmvpe [0-9]+ ms, hubert [0-9]+ ms, voice [0-9]+ ms\n)");
    ASSERT_TRUE(std::regex_search(run.err, m, chunkLine)) << run.err;
    EXPECT_EQ(std::stoi(m[1]), c.chunks);
    EXPECT_EQ(std::stoi(m[2]), c.chunkMsLogged);
    const std::regex wallLine(
        R"(\[selftest\] Wall ([0-9]+) ms für ([0-9]+\.[0-9]{2}) s Audio → RTF ([0-9]+\.[0-9]{2}) )"
        R"(\(([0-9]+) ms Inferenz pro ([0-9]+) ms Chunk\)\n)");
    ASSERT_TRUE(std::regex_search(run.err, m, wallLine)) << run.err;
    EXPECT_NEAR(std::stod(m[2]), c.samples / 16000.0, 0.005);
    EXPECT_EQ(std::stoi(m[5]), c.chunkMsLogged);
    if (c.samples == 0) {
      EXPECT_EQ(m[3], "0.00");
      EXPECT_EQ(m[4], "0");
    }
  }
}

TEST_F(SelftestTool, LogsItsInput) {
  writeFloatInterleaved(path("stereo48.wav"), std::vector<float>(2 * 96000, 0.1f), 48000, 2);
  ToolRun run = selftest({path("stereo48.wav"), "--voice", voice("voice_sine"), "--out", path("in.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.starts_with("[selftest] Eingabe: " + path("stereo48.wav") + " (48000 Hz, 2 ch, 2.00 s)\n"))
      << run.err;
  EXPECT_EQ(readWav(path("in.wav")).samples.size(), resampledLength(96000, 48000) * 5 / 2);
}

// Where the voice comes from: a path as given, a bare name in the model folder (".onnx" added once), the model
// folder from --model-dir, ZP_MODEL_DIR or the user's data folder; the output beside the input by default.
TEST_F(SelftestTool, FindsTheVoiceAndNamesTheOutput) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string loaded;  // the voice file the converter loads
  };
  const Case cases[] = {
      {{"--voice", voice("voice_sine")}, {}, voice("voice_sine")},
      {{"--model-dir", path("models")}, {}, path("models") + "/jonas.onnx"},
      {{"--voice", "jonas.onnx", "--model-dir", path("models")}, {}, path("models") + "/jonas.onnx"},
      {{}, {{"ZP_MODEL_DIR", path("models")}}, path("models") + "/jonas.onnx"},
      {{"--model-dir", path("models")}, {{"ZP_MODEL_DIR", path("nothing")}}, path("models") + "/jonas.onnx"},
      {{}, {{"XDG_DATA_HOME", path("data")}}, path("data") + "/zirpomat/models/jonas.onnx"},
      {{}, {{"XDG_DATA_HOME", ""}, {"HOME", path("home")}}, path("home") + "/.local/share/zirpomat/models/jonas.onnx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded);
    const std::string input = path("where.wav");
    fs::copy_file(path("short.wav"), input, fs::copy_options::overwrite_existing);
    fs::remove(input + ".rvc.wav");
    std::vector<std::string> args{input};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = selftest(args, c.env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("[rvc] lade Stimme " + c.loaded + " …\n"), std::string::npos) << run.err;
    EXPECT_EQ(readWav(input + ".rvc.wav").samples.size(), 100000u);
  }
}
