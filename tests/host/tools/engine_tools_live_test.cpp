// The engine's device tools on the private PulseAudio test server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>

#include "host/tools/tool_runner.h"
#include "support/child_process.h"
#include "support/engine_process.h"
#include "support/private_audio_server.h"
#include "support/pulse_test_server.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class EngineToolsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(zptest::testServer().empty()) << "needs the private test server (PULSE_SERVER)";
    modelDir_ = (fs::temp_directory_path() / ("zp-tools-live-" + std::to_string(getpid()))).string();
    fs::create_directories(modelDir_);
  }
  void TearDown() override { fs::remove_all(modelDir_); }

  // The live test with no voice model files, so every name is an effect preset.
  ToolRun liveTest(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--test"};
    all.insert(all.end(), args.begin(), args.end());
    return runEngineTool(all, {{"ZP_MODEL_DIR", modelDir_}});
  }

  std::string modelDir_;
};

TEST_F(EngineToolsLive, ListPrintsTheListDevicesReply) {
  std::string reply;
  {
    EngineProcess engine(enginePath());
    reply = engine.request(R"({"cmd":"list_devices"})");
  }
  ASSERT_NE(reply.find(R"("ok":true)"), std::string::npos) << reply;
  ToolRun run = runEngineTool({"--list"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, reply + "\n");
  EXPECT_EQ(run.err, "");
}

// Ten seconds of a tone into the test microphone while the roboter preset runs for 2 s: the device list, the
// cable, four ticks, the end line, and the changed voice on the speakers, since the test switches monitoring on.
TEST_F(EngineToolsLive, TestRunsForItsSecondsAndIsHeardOnTheMonitor) {
  zptest::Recording speakers("zp_speakers.monitor");
  ASSERT_TRUE(speakers.waitForData());
  zptest::Playback tone("zp_mic_feed", zptest::sineTone(440.0, 0.5, 10.0));
  ASSERT_TRUE(tone.started());
  ToolRun run = liveTest({"roboter", "--seconds", "2"});
  const std::vector<float> heard = speakers.stop();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");

  const std::vector<std::string> log = lines(run.err);
  ASSERT_GE(log.size(), 9u) << run.err;
  EXPECT_EQ(log.front(), "[test] Geräte:");
  for (const char* device :
       {"  IN  Mikrofon (Test) [Standard] — zp_mic", "  OUT Lautsprecher (Test) [Standard] — zp_speakers",
        "  OUT CABLE Input (Zirpomat Test) — zp_cable"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), device), log.end()) << device << "\n" << run.err;
  }
  EXPECT_NE(std::find(log.begin(), log.end(), "[test] VB-CABLE gefunden: CABLE Input (Zirpomat Test)"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "[test] Läuft: 48000 Hz, 2 ch, Preset 'roboter' — 2 s … (in das Mikro sprechen!)"),
            log.end())
      << run.err;
  const std::regex tick(R"(\[test\] t=( [0-9]\.[05])s  Level= *-?[0-9]+\.[0-9] dB  Latenz≈[0-9]+\.[0-9] ms  )"
                        R"(Proc=[0-9]+ µs/Block  Underruns=[0-9]+)");
  std::vector<std::string> times;
  for (const std::string& line : log) {
    std::smatch m;
    if (std::regex_match(line, m, tick)) times.push_back(m[1]);
  }
  EXPECT_EQ(times, (std::vector<std::string>{" 0.5", " 1.0", " 1.5", " 2.0"})) << run.err;
  EXPECT_EQ(log.back(), "[test] fertig.");

  float peak = 0.0f;
  for (float s : heard) peak = std::max(peak, std::fabs(s));
  EXPECT_GT(peak, 0.05f) << "nothing reached the monitor output";
}

// Runs without ticks: no seconds to run, or a voice that cannot be set.
TEST_F(EngineToolsLive, TestExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string logLine;  // a line that must be in the log, from its start
  };
  const Case cases[] = {
      {{"roboter", "--seconds", "0"}, 0, "[test] fertig."},
      {{"roboter", "--seconds", "-3"}, 0, "[test] Läuft: 48000 Hz, 2 ch, Preset 'roboter' — -3 s"},
      {{"roboter", "--seconds", "0.9"}, 0, "[test] Läuft: 48000 Hz, 2 ch, Preset 'roboter' — 0 s"},
      {{"nixda", "--seconds", "1"}, 2, "[test] Preset-Fehler: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    ToolRun run = liveTest(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(("\n" + run.err).find("\n" + c.logLine), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("[test] t="), std::string::npos) << run.err;
  }
}

// A server without a microphone (its default source is the speakers' monitor, which the engine never records)
// makes the start fail. The server is one of this test's own, stopped by its process id.
TEST_F(EngineToolsLive, TestExitsWith3WhenTheStartFails) {
  ToolRun run;
  {
    zptest::PrivateAudioServer noMic(zptest::AudioServerScript::PulseAudio, {"no-mic"}, "zp-tools-no-mic-",
                                     zptest::NameInEnvironment::No);
    ASSERT_TRUE(noMic.started());
    run = runEngineTool({"--test", "roboter", "--seconds", "1"},
                        {{"ZP_MODEL_DIR", modelDir_}, {"PULSE_SERVER", noMic.address()}});
  }
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_NE(run.err.find("\n[test] Start fehlgeschlagen: "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("[test] t="), std::string::npos) << run.err;
}

}  // namespace
