/*
 * Checks how a converter gets ready for use: chunk length, base model lookup and sharing,
 * execution provider, pitch offset file and the probe for a sequence length the voice accepts. The
 * tests that load models follow one path: set environment variables, construct the converter, call
 * init with a model folder, then loadVoice with a voice file. Results are read from the
 * converter's members and from the log text captured on stderr, so the wording of log lines is
 * part of what is tested. The environment and the cache of base sessions outlive a single
 * converter, which is why some tests spell the same folder differently to force a fresh load.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rvc_test_models.h"
#include "support/temp_dir.h"
#include "voice/neural/rvc_converter.h"

namespace {

namespace fs = std::filesystem;
using rvctest::baseDir;
using rvctest::countOf;
using rvctest::ScopedEnv;
using rvctest::voicePath;
using zptest::TempDir;

// Lines of `log` that begin with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& log, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  // getline drops the newline, so callers compare whole lines without "\n", and a last line
  // without a newline still counts.
  for (std::string line; std::getline(in, line);) {
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test that does not scan the rest of the line.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The length is counted in whole steps of 20 ms, each 320 samples, and kept between 640 and 64000.
// For example 250 ms gives 12 steps, so 3840 samples, and 30 ms gives one step, which is raised to
// 640. An unset variable means 16000 samples, but a set one without leading digits counts as 0 ms
// and ends at the minimum. A number too large for an integer must end at the maximum instead of
// wrapping round.
TEST(RvcConverterSetup, ChunkLengthRule) {
  struct Case {
    std::optional<std::string> env;
    int32_t samples;
  };
  const Case cases[] = {
      {std::nullopt, 16000},
      {"30", 640},
      {"39", 640},
      {"40", 640},
      {"59", 640},
      {"60", 960},
      {"1000", 16000},
      {"1010", 16000},
      {"4000", 64000},
      {"5000", 64000},
      {"99999999999999999999", 64000},
      {"", 640},
      {"abc", 640},
      {"-300", 640},
      {"250ms", 3840},
      // Only the leading digits count: a space or a sign before them is no digit, so the value is 0 ms.
      {" 1000", 640},
      {"+1000", 640},
      {"1000 ", 16000},
      {"0060", 960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    // The variable has to be in place before the converter is constructed, because no later call
    // in this loop would pick it up.
    ScopedEnv env("ZP_RVC_CHUNK_MS", c.env);
    RvcConverter conv;
    EXPECT_EQ(conv.chunkSamples, c.samples);
    // A chunk length alone does not make the converter ready, and with no voice loaded the
    // provider reads "-".
    EXPECT_FALSE(conv.ready());
    EXPECT_EQ(conv.voiceProvider(), "-");
  }
  RvcConverter conv;
  // setChunkMs follows the same rule as the variable: 999 ms is 49 whole steps, so 15680 samples,
  // and 4001 ms is cut to 64000.
  const std::pair<int, int32_t> direct[] = {{0, 640}, {60, 960}, {999, 15680}, {4001, 64000}};
  for (const auto& [ms, samples] : direct) {
    conv.setChunkMs(ms);
    EXPECT_EQ(conv.chunkSamples, samples) << ms;
  }
}

// Each file is looked up on its own, so one base model may come from the model folder while the
// other comes from the base folder. The second half covers how the base folder is found when
// ZP_BASE_MODEL_DIR gives none.
TEST(RvcConverterSetup, BaseModelsResolvedPerFileInModelThenBaseFolder) {
  TempDir models;
  TempDir base;
  ScopedEnv baseEnv("ZP_BASE_MODEL_DIR", base.path());
  const std::string modelDir = models.path();
  // Nothing in the model folder: both from the base folder, whether they exist there or not.
  EXPECT_EQ(resolveBaseModel(modelDir, "hubert_v2.onnx"), base.file("hubert_v2.onnx"));
  // The temporary stream is closed at the end of the statement, so the file exists on disk before
  // the next lookup.
  std::ofstream(models.file("hubert_v2.onnx")) << "x";
  fs::create_directory(models.file("rmvpe.onnx"));  // a directory is no model file
  EXPECT_EQ(resolveBaseModel(modelDir, "hubert_v2.onnx"), models.file("hubert_v2.onnx"));
  EXPECT_EQ(resolveBaseModel(modelDir, "rmvpe.onnx"), base.file("rmvpe.onnx"));

  struct Case {
    std::optional<std::string> baseVar;
    std::optional<std::string> xdg;
    std::string expected;
  };
  // An empty ZP_BASE_MODEL_DIR counts as unset. XDG_DATA_HOME is then used only if it is an
  // absolute path; a relative one is ignored in favour of .local/share under HOME.
  const Case defaults[] = {
      {"", "/srv/data", "/srv/data/zirpomat/models/rmvpe.onnx"},
      {std::nullopt, std::nullopt, "/home/tester/.local/share/zirpomat/models/rmvpe.onnx"},
      {std::nullopt, "relative/data", "/home/tester/.local/share/zirpomat/models/rmvpe.onnx"},
  };
  ScopedEnv home("HOME", "/home/tester");
  for (const Case& c : defaults) {
    SCOPED_TRACE(c.expected);
    ScopedEnv b("ZP_BASE_MODEL_DIR", c.baseVar);
    ScopedEnv x("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(resolveBaseModel(modelDir, "rmvpe.onnx"), c.expected);
  }
}

// Converters set up with the same pair of base model paths share their sessions, and only the
// latest pair is cached. Equal hubert and rmvpe pointers together with a silent log show that
// nothing was loaded again.
TEST(RvcConverterSetup, BaseSessionsAreSharedPerPathPair) {
  // A spelling of the folder that no other test uses gives this test its own cache key.
  const std::string dirA = baseDir("base") + "/./.";
  const std::string dirB = baseDir("base_follow") + "/./.";
  std::string err;
  RvcConverter first;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(first.init(dirA, err)) << err;
  std::string log = testing::internal::GetCapturedStderr();
  // One line per base model: hubert and rmvpe.
  EXPECT_EQ(linesStartingWith(log, "[rvc] lade ").size(), 2u) << log;
  EXPECT_NE(log.find("[rvc] lade " + dirA + "/hubert_v2.onnx …\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[rvc] lade " + dirA + "/rmvpe.onnx …\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[rvc] provider=cpu | hubert in=audio out=features | rmvpe in=mel out=salience\n"),
            std::string::npos)
      << log;
  // The base models prefer the CPU unless told otherwise.
  EXPECT_EQ(log.find("DML"), std::string::npos) << log;

  RvcConverter second;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(second.init(dirA, err)) << err;
  // An empty log is the proof that the sessions came from the cache, since a load would have
  // written its "lade" lines.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(second.hubert, first.hubert);
  EXPECT_EQ(second.rmvpe, first.rmvpe);

  // Another pair replaces the cached one; the first converter keeps its sessions.
  const auto oldHubert = first.hubert;
  RvcConverter third;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(third.init(dirB, err)) << err;
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(linesStartingWith(log, "[rvc] lade ").size(), 2u) << log;
  EXPECT_NE(third.hubert, oldHubert);
  EXPECT_EQ(first.hubert, oldHubert);
  ASSERT_NE(first.hubert->session, nullptr);

  // A failed set-up changes neither the cache nor the converter.
  TempDir empty;
  // The fallback folder has to be empty too; otherwise the lookup would leave the empty model
  // folder and could find usable models elsewhere.
  ScopedEnv baseEnv("ZP_BASE_MODEL_DIR", empty.path());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(third.init(empty.path(), err));
  // The text is not needed, but the capture must be ended before the next one starts, as
  // googletest allows only one stderr capture at a time.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("ORT CreateSession: ", 0), 0u) << err;
  EXPECT_NE(err.find(empty.file("hubert_v2.onnx")), std::string::npos) << err;
  EXPECT_NE(third.hubert, nullptr);
  RvcConverter fourth;
  testing::internal::CaptureStderr();
  // A silent init for dirB shows that the failed attempt in between did not push the cached pair
  // out.
  ASSERT_TRUE(fourth.init(dirB, err)) << err;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fourth.hubert, third.hubert);
}

// Which provider was tried is read from the log: each attempt at DML leaves one registration
// failure line, after which the model runs on the CPU. The expectations therefore hold only with a
// runtime that cannot register DML.
TEST(RvcConverterSetup, ProviderPreferences) {
  struct Case {
    std::optional<std::string> general;
    std::optional<std::string> voice;
    std::optional<std::string> base;
    bool voiceTriesDml;
    bool baseTriesDml;
  };
  // With nothing set, the voice tries DML and the base models do not. The voice variable wins over
  // the general one, as in the third row, where "cpu" is overruled by "dml". Case does not matter,
  // and "auto" also leads to an attempt.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, true, false},
      {"CPU", std::nullopt, std::nullopt, false, false},
      {"cpu", "dml", std::nullopt, true, false},
      {"dml", "cpu", "auto", false, true},
      {"gpu", "", "Dml", true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    ScopedEnv general("ZP_RVC_PROVIDER", c.general);
    ScopedEnv voice("ZP_RVC_PROVIDER_VOICE", c.voice);
    ScopedEnv base("ZP_RVC_PROVIDER_BASE", c.base);
    RvcConverter conv;
    std::string err;
    std::string dir = baseDir("base");
    for (int i = 0; i <= n; i++) dir += "/.";  // a cache key of its own, so the base models load again
    n++;
    // Loading the base models and loading the voice are captured separately, because the failure
    // line is the same for both and could not be told apart in one log.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(conv.init(dir, err)) << err;
    const std::string baseLog = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(conv.loadVoice(voicePath("voice_sine"), err)) << err;
    const std::string voiceLog = testing::internal::GetCapturedStderr();
    // Two lines for the base models, as hubert and rmvpe each get their own session, and one for
    // the voice below.
    EXPECT_EQ(countOf(baseLog, "[rvc] DML-Registrierung fehlgeschlagen: "), c.baseTriesDml ? 2u : 0u) << baseLog;
    EXPECT_EQ(countOf(voiceLog, "[rvc] DML-Registrierung fehlgeschlagen: "), c.voiceTriesDml ? 1u : 0u) << voiceLog;
    EXPECT_NE(voiceLog.find("[rvc] lade Stimme " + voicePath("voice_sine") + " …\n"), std::string::npos);
    EXPECT_NE(voiceLog.find("[rvc] Stimme provider=cpu\n"), std::string::npos) << voiceLog;
    EXPECT_EQ(conv.voiceProvider(), "cpu");
    EXPECT_TRUE(conv.ready());
  }
}

// The number of semitones s becomes a pitch factor of 2^(s/12), with s limited to -24 to 24. So
// "-30" is treated as -24 and gives 2^-2 = 0.25, and "40" gives 2^2 = 4.
TEST(RvcConverterSetup, PitchOffsetFile) {
  struct Case {
    const char* voiceFile;   // copied from voice_sine
    const char* offsetFile;  // nullptr: none
    const char* text;
    const char* logged;  // the signed value of the log line, nullptr: no line
    double factor;
  };
  // Leading white space and text after the number are ignored. "1e999" ends at the upper limit,
  // while "nan" is logged but leaves the factor at 1. The file name is the voice's name with its
  // extension replaced, so "v.onnx.semitones" has no effect.
  const Case cases[] = {
      {"v.onnx", "v.semitones", "-30", "-24.0", 0.25},
      {"v.onnx", "v.semitones", "3", "+3.0", std::pow(2.0, 3.0 / 12.0)},
      {"v.onnx", "v.semitones", "  \n 2.5 Halbtöne, rest ignored", "+2.5", std::pow(2.0, 2.5 / 12.0)},
      {"v.onnx", "v.semitones", "40", "+24.0", 4.0},
      {"v.onnx", "v.semitones", "1e999", "+24.0", 4.0},
      {"v.onnx", "v.semitones", "-inf", "-24.0", 0.25},
      {"v.onnx", "v.semitones", "nan", "+nan", 1.0},
      {"v.onnx", "v.semitones", "0", nullptr, 1.0},
      {"v.onnx", "v.semitones", "hoch", nullptr, 1.0},
      {"v.onnx", "v.semitones", "", nullptr, 1.0},
      {"v.onnx", nullptr, "", nullptr, 1.0},
      {"v.onnx", "v.onnx.semitones", "5", nullptr, 1.0},
      {"plain", "plain.semitones", "-12", "-12.0", 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.voiceFile) + " " + (c.offsetFile ? c.offsetFile : "-") + " '" + c.text + "'");
    TempDir dir;
    // Each case works on a copy in its own folder, so no offset file is left beside the shared
    // voice for other tests to pick up.
    fs::copy_file(voicePath("voice_sine"), dir.file(c.voiceFile));
    if (c.offsetFile) std::ofstream(dir.file(c.offsetFile)) << c.text;
    RvcConverter conv;
    std::string err;
    ASSERT_TRUE(conv.init(baseDir("base"), err)) << err;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(conv.loadVoice(dir.file(c.voiceFile), err)) << err;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NEAR(conv.f0Factor.load(), c.factor, 1e-6);
    const auto lines = linesStartingWith(log, "[rvc] Pitch-Shift ");
    if (c.logged) {
      ASSERT_EQ(lines.size(), 1u) << log;
      // A row that expects a log line must also name an offset file, because its path is part of
      // that line.
      EXPECT_EQ(lines[0], std::string("[rvc] Pitch-Shift ") + c.logged + " Halbtöne (" + dir.file(c.offsetFile) + ")");
    } else {
      EXPECT_TRUE(lines.empty()) << log;
    }
  }
}

// loadVoice tries the voice with the sequence length T that matches the chunk, at 160 samples per
// T, and falls back to other lengths if that fails. With 16000 samples T is 100; voice_fixed200
// refuses it and accepts 200, so the chunk becomes 200 * 160 = 32000 samples.
TEST(RvcConverterSetup, SequenceLengthProbe) {
  const std::string fixed123 =
      "Voice-Modell akzeptiert keines der getesteten T (Export wahrscheinlich mit fixer Sequenzlänge getraced — "
      "Re-Export nötig)";
  struct Case {
    const char* voice;
    std::optional<std::string> chunkMs;
    bool ok;
    std::string err;                // the whole text, or its beginning when it ends in "…"
    std::vector<int> failedProbes;  // T of the "Probe … fehlgeschlagen" lines, in order
    std::string extraLine;          // a further line expected in the log, or empty
    int32_t chunkSamples;
  };
  // The configured T is tried first, then 200, 100, 400, 300, 150, 50 and 250, so 100 shows up
  // twice with the default chunk. An unexpected output length, as with voice_double, is only
  // logged. A missing input or file fails before any probe runs.
  const Case cases[] = {
      {"voice_sine", std::nullopt, true, "", {}, "", 16000},
      {"voice_shuffled", "40", true, "", {}, "", 640},
      {"voice_fixed200",
       std::nullopt,
       true,
       "",
       {100},
       "[rvc] Chunk angepasst: T=200 → 32000 Samples @16 kHz (2000 ms)",
       32000},
      {"voice_fixed200", "2000", true, "", {}, "", 32000},
      {"voice_fixed200",
       "3000",
       true,
       "",
       {300},
       "[rvc] Chunk angepasst: T=200 → 32000 Samples @16 kHz (2000 ms)",
       32000},
      {"voice_double",
       std::nullopt,
       true,
       "",
       {},
       "[rvc] Hinweis: T=100 → 80000 Ausgangssamples (erwartet 40000)",
       16000},
      {"voice_fixed123", std::nullopt, false, fixed123, {100, 200, 100, 400, 300, 150, 50, 250}, "", 16000},
      {"voice_fixed123", "2000", false, fixed123, {200, 100, 400, 300, 150, 50, 250}, "", 32000},
      {"voice_missing_sid",
       std::nullopt,
       false,
       "Voice-Modell ohne Input 'sid' — Export-Vertrag verletzt",
       {},
       "",
       16000},
      {"does_not_exist", std::nullopt, false, "ORT CreateSession: …", {}, "", 16000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.voice) + " chunk " + c.chunkMs.value_or("-"));
    ScopedEnv chunk("ZP_RVC_CHUNK_MS", c.chunkMs);
    RvcConverter conv;
    // Taken before loading, since a failed load must leave this value alone. The chunkSamples
    // column is compared only for rows that succeed.
    const int32_t before = conv.chunkSamples;
    std::string err;
    ASSERT_TRUE(conv.init(baseDir("base"), err)) << err;
    testing::internal::CaptureStderr();
    EXPECT_EQ(conv.loadVoice(voicePath(c.voice), err), c.ok) << err;
    const std::string log = testing::internal::GetCapturedStderr();
    if (!c.ok) {
      if (c.err.ends_with("…")) {
        // The ellipsis takes several bytes in the string, so its size is measured instead of
        // cutting one character.
        const std::string head = c.err.substr(0, c.err.size() - std::string("…").size());
        EXPECT_EQ(err.rfind(head, 0), 0u) << err;
      } else {
        EXPECT_EQ(err, c.err);
      }
      EXPECT_FALSE(conv.ready());
      EXPECT_EQ(conv.chunkSamples, before);
    } else {
      EXPECT_TRUE(conv.ready());
      EXPECT_EQ(conv.chunkSamples, c.chunkSamples);
    }
    const auto probes = linesStartingWith(log, "[rvc] Probe T=");
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(probes.size(), c.failedProbes.size()) << log;
    for (size_t i = 0; i < probes.size(); i++) {
      const std::string head = "[rvc] Probe T=" + std::to_string(c.failedProbes[i]) + " fehlgeschlagen: ";
      EXPECT_EQ(probes[i].rfind(head, 0), 0u) << probes[i];
      // The runtime's message, cut to 120 bytes.
      EXPECT_GT(probes[i].size(), head.size());
      EXPECT_LE(probes[i].size(), head.size() + 120);
    }
    if (!c.extraLine.empty()) {
      EXPECT_EQ(countOf(log, c.extraLine + "\n"), 1u) << log;
    }
    // Rows that do not expect an adjustment must not log one either.
    if (c.extraLine.find("angepasst") == std::string::npos) {
      EXPECT_EQ(log.find("Chunk angepasst"), std::string::npos) << log;
    }
  }
}

// The three bad voices fail at different points: after every probe was refused, at the check of
// the inputs, and when the session is created. In each case the earlier voice stays usable.
TEST(RvcConverterSetup, FailedVoiceLoadKeepsThePreviousVoiceAndChunk) {
  RvcConverter conv;
  std::string err;
  ASSERT_TRUE(conv.init(baseDir("base"), err)) << err;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(conv.loadVoice(voicePath("voice_fixed200"), err)) << err;
  const auto voice = conv.voice;
  for (const char* bad : {"voice_fixed123", "voice_missing_sid", "does_not_exist"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(conv.loadVoice(voicePath(bad), err));
    EXPECT_EQ(conv.voice, voice);
    // 32000 is the length adjusted for voice_fixed200, not the default of 16000, so this also
    // shows that a failure does not reset it.
    EXPECT_EQ(conv.chunkSamples, 32000);
    EXPECT_TRUE(conv.ready());
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
