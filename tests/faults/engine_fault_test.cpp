// The engine program live on a private PulseAudio server of its own, which the tests break: devices unloaded while
// audio runs, the server paused and killed. The engine must answer every line with one JSON object and keep working
// once the fault is gone. The server's waits are bounded, so a hang shows as the test's time-out.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/engine_process.h"
#include "support/private_audio_server.h"
#include "support/pulse_test_server.h"
#include "support/temp_dir.h"

namespace {

struct Reply {
  bool ok = false;
  nlohmann::json json;
  std::string error() const { return json.value("error", std::string()); }
};

class EngineFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started());
    serverPid_ = server_.pid();
    ASSERT_GT(serverPid_, 0);
    engine_ = std::make_unique<EngineProcess>(
        enginePath(),
        std::map<std::string, std::string>{{"PULSE_SERVER", server_.address()}, {"ZP_MODEL_DIR", models_.path()}});
  }

  void TearDown() override {
    if (engine_) {
      if (serverPid_ > 0) kill(serverPid_, SIGCONT);
      const Reply bye = ask("{\"cmd\":\"quit\"}");
      EXPECT_TRUE(bye.ok && bye.json.value("bye", false));
      EXPECT_EQ(engine_->wait(), 0);
      engine_.reset();
    }
  }

  // Starts the server again in its folder after it was killed.
  bool restartServer() {
    if (!server_.start()) return false;
    serverPid_ = server_.pid();
    return serverPid_ > 0;
  }

  void killServer() {
    ASSERT_GT(serverPid_, 0);
    ASSERT_EQ(kill(serverPid_, SIGKILL), 0);
    // Its parent is gone, so it may linger as a zombie: gone is when its command line is empty or missing.
    for (;;) {
      std::ifstream cmdline("/proc/" + std::to_string(serverPid_) + "/cmdline");
      if (!cmdline || cmdline.peek() == std::ifstream::traits_type::eof()) break;
      usleep(10000);
    }
    serverPid_ = -1;
  }

  // Sends one command line; its reply must be one JSON object with a boolean ok, and an error text when false.
  Reply ask(const std::string& line) {
    bool eof = false;
    engine_->send(line + "\n");
    const std::string text = engine_->readLine(&eof);
    Reply reply;
    EXPECT_FALSE(eof) << "no reply to " << line;
    reply.json = nlohmann::json::parse(text, nullptr, false);
    EXPECT_TRUE(reply.json.is_object()) << line << " -> " << text;
    if (!reply.json.is_object() || !reply.json.contains("ok") || !reply.json["ok"].is_boolean()) {
      ADD_FAILURE() << line << " -> " << text;
      return reply;
    }
    reply.ok = reply.json["ok"].get<bool>();
    if (!reply.ok) {
      EXPECT_FALSE(reply.error().empty()) << line << " -> " << text;
    }
    return reply;
  }

  // The polls of a running page and a few settings: each answered, whatever the server's state.
  void pollEverything() {
    for (const char* line :
         {"{\"cmd\":\"status\"}", "{\"cmd\":\"get_level\"}", "{\"cmd\":\"get_latency\"}",
          "{\"cmd\":\"set_voice\",\"id\":\"roboter\"}", "{\"cmd\":\"set_param\",\"name\":\"pitch\",\"value\":2}",
          "{\"cmd\":\"set_mute\",\"value\":0}",
          "{\"cmd\":\"sb_play\",\"rate\":48000,\"ch\":2,\"b64\":\"AAAAAAAAAAA=\"}", "{\"cmd\":\"list_devices\"}"}) {
      ask(line);
    }
  }

  // Index of the module whose arguments name `argument` (for example "sink_name=zp_cable"); -1 when none.
  static int moduleWith(const std::string& argument) {
    std::string list;
    if (!zptest::pactl({"list", "short", "modules"}, &list)) return -1;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(argument) != std::string::npos) return std::atoi(line.c_str());
    }
    return -1;
  }

  Reply start() { return ask("{\"cmd\":\"start\"}"); }
  Reply stop() { return ask("{\"cmd\":\"stop\"}"); }
  bool running() { return ask("{\"cmd\":\"status\"}").json.value("running", false); }

  // The test helpers act only on a server whose folder name holds "zp-pulse-".
  zptest::PrivateAudioServer server_{zptest::AudioServerScript::PulseAudio, {}, "zp-pulse-fault-"};
  zptest::TempDir models_;
  pid_t serverPid_ = -1;
  std::unique_ptr<EngineProcess> engine_;
};

TEST_F(EngineFaults, CableUnloadedWhileRunning) {
  const Reply first = start();
  ASSERT_TRUE(first.ok) << first.error();
  EXPECT_TRUE(first.json.value("cableActive", false));

  const int cable = moduleWith("sink_name=zp_cable");
  ASSERT_GE(cable, 0);
  ASSERT_TRUE(zptest::unloadModule(cable));
  pollEverything();
  EXPECT_TRUE(running());

  EXPECT_TRUE(stop().ok);
  const Reply again = start();
  ASSERT_TRUE(again.ok) << again.error();
  EXPECT_FALSE(again.json.value("cableActive", true));
  pollEverything();
  EXPECT_TRUE(stop().ok);

  zptest::ScopedNullSink back("zp_cable", "CABLE Input (Zirpomat Test)");
  ASSERT_TRUE(back.loaded());
  const Reply withCable = start();
  ASSERT_TRUE(withCable.ok) << withCable.error();
  EXPECT_TRUE(withCable.json.value("cableActive", false));
  EXPECT_TRUE(stop().ok);
}

TEST_F(EngineFaults, MicrophoneUnloadedWhileRunning) {
  ASSERT_TRUE(ask("{\"cmd\":\"set_input\",\"id\":\"zp_mic\"}").ok);
  ASSERT_TRUE(start().ok);
  const int mic = moduleWith("source_name=zp_mic");
  ASSERT_GE(mic, 0);
  ASSERT_TRUE(zptest::unloadModule(mic));
  pollEverything();
  EXPECT_TRUE(stop().ok);

  // The chosen microphone is gone: the start fails and leaves the engine stopped.
  const Reply without = start();
  EXPECT_FALSE(without.ok);
  EXPECT_FALSE(running());
  pollEverything();

  ASSERT_GE(zptest::loadModule("module-remap-source",
                               {"source_name=zp_mic", "master=zp_mic_feed.monitor", "rate=48000", "channels=2"}),
            0);
  const Reply back = start();
  ASSERT_TRUE(back.ok) << back.error();
  EXPECT_TRUE(running());
  EXPECT_TRUE(stop().ok);
}

TEST_F(EngineFaults, ServerPausedAndResumed) {
  ASSERT_TRUE(start().ok);
  ASSERT_EQ(kill(serverPid_, SIGSTOP), 0);
  pollEverything();
  EXPECT_TRUE(stop().ok);
  const Reply paused = start();
  EXPECT_FALSE(paused.ok);
  EXPECT_FALSE(running());

  ASSERT_EQ(kill(serverPid_, SIGCONT), 0);
  const Reply resumed = start();
  ASSERT_TRUE(resumed.ok) << resumed.error();
  EXPECT_TRUE(resumed.json.value("cableActive", false));
  pollEverything();
  EXPECT_TRUE(stop().ok);
}

TEST_F(EngineFaults, ServerKilledAndStartedAgain) {
  ASSERT_TRUE(start().ok);
  killServer();
  pollEverything();
  EXPECT_TRUE(stop().ok);

  const Reply down = start();
  EXPECT_FALSE(down.ok);
  EXPECT_NE(down.error().find("Audio-Server"), std::string::npos) << down.error();
  EXPECT_FALSE(running());
  pollEverything();

  ASSERT_TRUE(restartServer());
  const Reply up = start();
  ASSERT_TRUE(up.ok) << up.error();
  EXPECT_TRUE(up.json.value("cableActive", false));
  pollEverything();
  EXPECT_TRUE(stop().ok);
}

}  // namespace
