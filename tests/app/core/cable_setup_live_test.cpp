// The command that makes the virtual cable, against private audio servers that each test starts and stops itself:
// PulseAudio, and PipeWire's pulse server. The user configuration is a temporary folder throughout.
#include "core/cable/cable_setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/core/shell_test_support.h"
#include "core/cable/cable_config.h"
#include "core/cable/pulse_client.h"
#include "support/child_process.h"
#include "support/engine_process.h"
#include "support/poll_with_sleeps.h"
#include "support/private_audio_server.h"

namespace zp::shell {
namespace {

using namespace std::chrono_literals;

// One entry of pactl's JSON list. The module index tells a device that was kept from one that was
// unloaded and made anew under the same name; -1 means that the entry names no owner.
struct Device {
  std::string name;
  std::string description;
  std::string format;
  int module = -1;
};

// The server's sinks or sources ("sinks", "sources") as pactl reports them.
std::vector<Device> listDevices(const std::string& server, const std::string& kind) {
  std::string output;
  if (zptest::runProgram({"pactl", "--server=" + server, "--format=json", "list", kind}, &output) != 0) return {};
  // The last argument turns parse exceptions off: broken output becomes a discarded value, which
  // is no array, so the check below returns the empty list for it.
  const nlohmann::json all = nlohmann::json::parse(output, nullptr, false);
  std::vector<Device> devices;
  if (!all.is_array()) return devices;
  for (const auto& entry : all) {
    devices.push_back({entry.value("name", ""), entry.value("description", ""), entry.value("sample_specification", ""),
                       entry.value("owner_module", -1)});
  }
  return devices;
}

// Compares whole names, since a prefix search for zp_cable would also pick up zp_cable_out. It
// returns all matches and not just the first, so that a server that lists two devices under one
// name fails the size checks.
std::vector<Device> named(const std::vector<Device>& devices, const std::string& name) {
  std::vector<Device> found;
  for (const Device& device : devices) {
    if (device.name == name) found.push_back(device);
  }
  return found;
}

std::string pactlShort(const std::string& server, const std::string& kind) {
  std::string output;
  zptest::runProgram({"pactl", "--server=" + server, "list", "short", kind}, &output);
  return output;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search goes on one character after the last hit, so matches may overlap. A part that
  // starts and ends with a newline is therefore counted in two adjacent lines that share the
  // newline between them: "\nX\nX\n" holds "\nX\n" twice.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Exactly one cable sink and one cable source, each with its description; the sink at 48000 Hz stereo.
void expectOneCable(const std::string& server) {
  const auto sinks = named(listDevices(server, "sinks"), "zp_cable");
  const auto sources = named(listDevices(server, "sources"), "zp_cable_out");
  // The assertions end this helper before [0] is read from an empty list. They end only the
  // helper: the calling test runs on with the failure recorded.
  ASSERT_EQ(sinks.size(), 1u) << pactlShort(server, "sinks");
  ASSERT_EQ(sources.size(), 1u) << pactlShort(server, "sources");
  EXPECT_EQ(sinks[0].description, "CABLE Input (Zirpomat)");
  // Only channels and rate are compared; the sample format in front of them, as in "s16le 2ch
  // 48000Hz", is left to the server.
  EXPECT_NE(sinks[0].format.find("2ch 48000Hz"), std::string::npos) << sinks[0].format;
  EXPECT_EQ(sources[0].description, "CABLE Output (Zirpomat)");
}

// What the report shows: the short lists and the descriptions of both devices.
void printCable(const std::string& label, const std::string& server) {
  std::cout << "[" << label << "] pactl list short sinks:\n"
            << pactlShort(server, "sinks") << "[" << label << "] pactl list short sources:\n"
            << pactlShort(server, "sources");
  for (const char* kind : {"sinks", "sources"}) {
    for (const Device& device : listDevices(server, kind)) {
      std::cout << "[" << label << "] " << device.name << ": " << device.description << "\n";
    }
  }
}

// A private server in a folder of its own; PULSE_SERVER and XDG_CONFIG_HOME point at it and at a fresh folder.
class CableServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = makeServer();
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, where
    // config_env_ is then a null pointer that reset accepts.
    ASSERT_TRUE(server_->started()) << "the private server did not start";
    // Set only after the server runs, so the server does not inherit the value from the test
    // process. The PipeWire fixture therefore hands the folder over as a script argument.
    config_env_ = std::make_unique<zptest::ScopedEnv>("XDG_CONFIG_HOME", config_.path());
  }
  void TearDown() override {
    config_env_.reset();
    server_.reset();
  }

  virtual std::unique_ptr<zptest::PrivateAudioServer> makeServer() = 0;
  bool startServer() { return server_->start(); }
  void stopServer() { server_->stop(); }
  std::string server() const { return server_->address(); }

  // Declared first and so destroyed last: the folder outlives the server and the environment entry
  // that refer to its path.
  zptest::TempDir config_;
  std::unique_ptr<zptest::PrivateAudioServer> server_;
  std::unique_ptr<zptest::ScopedEnv> config_env_;
};

class PulseAudioCableTest : public CableServerTest {
 protected:
  std::unique_ptr<zptest::PrivateAudioServer> makeServer() override {
    return std::make_unique<zptest::PrivateAudioServer>(zptest::AudioServerScript::PulseAudio,
                                                        std::vector<std::string>{"no-cable"}, "zp-pulse-cable-");
  }
};

TEST_F(PulseAudioCableTest, TwiceMakesOneSinkAndOneSourceAndAMissingSourceAlone) {
  ASSERT_TRUE(named(listDevices(server(), "sinks"), "zp_cable").empty()) << "the server starts without a cable";
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    const Result result = setup_cable();
    std::cout << "[pulseaudio] setup_cable call " << call << ": " << (result.ok ? "ok " : "failed ") << result.text
              << "\n";
    EXPECT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.text, "null");
    expectOneCable(server());
  }
  printCable("pulseaudio", server());

  // Only the source gone: it alone is made again, over the same sink.
  const int sinkModule = named(listDevices(server(), "sinks"), "zp_cable").at(0).module;
  const int sourceModule = named(listDevices(server(), "sources"), "zp_cable_out").at(0).module;
  ASSERT_EQ(zptest::runProgram({"pactl", "--server=" + server(), "unload-module", std::to_string(sourceModule)}), 0);
  ASSERT_TRUE(named(listDevices(server(), "sources"), "zp_cable_out").empty());
  const Result again = setup_cable();
  EXPECT_TRUE(again.ok) << again.text;
  expectOneCable(server());
  EXPECT_EQ(named(listDevices(server(), "sinks"), "zp_cable").at(0).module, sinkModule);
}

// The engine plays into the first sink its cable rule accepts: with such a sink of another maker there is nothing to
// make, and nothing to keep.
TEST_F(PulseAudioCableTest, ACableOfAnotherMakerIsLeftAlone) {
  ASSERT_EQ(
      zptest::runProgram({"pactl", "--server=" + server(), "load-module", "module-null-sink", "sink_name=fremd_cable",
                          "sink_properties='device.description=\"CABLE Input (Fremd)\"'"}),
      0);
  const Result result = setup_cable();
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, "null");
  EXPECT_TRUE(named(listDevices(server(), "sinks"), "zp_cable").empty()) << pactlShort(server(), "sinks");
  EXPECT_TRUE(named(listDevices(server(), "sources"), "zp_cable_out").empty()) << pactlShort(server(), "sources");
  EXPECT_FALSE(std::filesystem::exists(config_.file("pulse/default.pa"))) << "nothing is kept";
}

TEST_F(PulseAudioCableTest, CallsAtTheSameTimeMakeOneCable) {
  std::vector<Result> results(4);
  std::vector<std::thread> callers;
  // The vector has its full size before the first thread starts, so no element moves, and each
  // thread writes only its own, which needs no lock. The capture refers to the element itself and
  // stays valid after the loop step. The joins come before the results are read.
  for (Result& result : results) callers.emplace_back([&result] { result = setup_cable(); });
  for (std::thread& caller : callers) caller.join();
  for (const Result& result : results) EXPECT_TRUE(result.ok) << result.text;
  expectOneCable(server());
}

TEST_F(PulseAudioCableTest, DefaultPaIsWrittenForAUserWithoutOneAndExtendedOnceForAUserWithOne) {
  // The text ends without a newline, so an appended block has to bring its own line break;
  // otherwise its first line would be glued to "set-default-sink mein_sink".
  const std::string kUserLines =
      "### mein Set-up\nload-module module-null-sink sink_name=mein_sink\nset-default-sink mein_sink";
  struct Case {
    const char* name;
    std::optional<std::string> before;
  };
  const Case cases[] = {{"no default.pa", std::nullopt}, {"the user's default.pa", kUserLines}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own configuration folder, but the server is shared: in the second case the
    // cable already exists, and setup_cable still has to extend the file.
    zptest::TempDir config;
    zptest::ScopedEnv config_env("XDG_CONFIG_HOME", config.path());
    const std::string path = config.file("pulse/default.pa");
    if (c.before) {
      std::filesystem::create_directories(config.file("pulse"));
      zptest::writeFile(path, *c.before);
    }
    ASSERT_TRUE(setup_cable().ok);
    const std::string first = zptest::readFile(path);
    ASSERT_TRUE(setup_cable().ok);
    const std::string text = zptest::readFile(path);
    std::cout << "[pulseaudio] default.pa written for " << c.name << ":\n" << text << "[end of file]\n";
    EXPECT_EQ(text, first) << "a second call changes nothing";
    if (c.before) {
      EXPECT_EQ(text.substr(0, c.before->size()), *c.before) << "the user's lines stay as they are";
    } else {
      // PulseAudio reads a user's default.pa in place of the system's, so a file made from nothing
      // has to include that one first, or the next start would lack the usual modules.
      EXPECT_EQ(text.substr(0, text.find('\n')), ".include /etc/pulse/default.pa");
    }
    // The newlines at both ends make this a whole-line match: a commented or longer line does not
    // count, and a block appended by each of the two calls would give 2.
    EXPECT_EQ(occurrences(text,
                          "\nload-module module-null-sink sink_name=zp_cable rate=48000 channels=2 "
                          "sink_properties='device.description=\"CABLE Input (Zirpomat)\"'\n"),
              1u);
    EXPECT_EQ(occurrences(text,
                          "\nload-module module-remap-source source_name=zp_cable_out master=zp_cable.monitor "
                          "source_properties='device.description=\"CABLE Output (Zirpomat)\"'\n"),
              1u);
    // Failing lines are let pass inside the block only: the user's lines after it fail as they did before.
    EXPECT_NE(text.find("\n.fail\n### Zirpomat virtual cable: end\n"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(config.file("pipewire"))) << "PulseAudio gets no PipeWire file";
  }
}

TEST_F(PulseAudioCableTest, AnUnwritableConfigurationStillMakesTheCableAndSaysItWillNotLast) {
  // A file where the configuration folder should be: no folder can be made in it.
  const std::string blocked = config_.file("not-a-folder");
  zptest::writeFile(blocked, "x");
  zptest::ScopedEnv config_env("XDG_CONFIG_HOME", blocked);
  const Result result = setup_cable();
  std::cout << "[pulseaudio] setup_cable with an unwritable configuration: " << result.text << "\n";
  // ok is false although the cable works now, so a caller must not read a failure as "there is no
  // cable"; the text makes the difference.
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text.rfind("Virtuelles Kabel eingerichtet, übersteht aber keinen Neustart des Audio-Servers: ", 0),
            0u)
      << result.text;
  expectOneCable(server());
}

// The engine's own cable search is unchanged: a start after the set-up opens the new sink.
TEST_F(PulseAudioCableTest, AnEngineStartAfterTheSetUpHasTheCable) {
  auto statusAfterStart = [this] {
    EngineProcess engine(enginePath(), {{"PULSE_SERVER", server()}});
    const auto started = nlohmann::json::parse(engine.request("{\"cmd\":\"start\"}"), nullptr, false);
    // The engine answers ok to start in both runs, with and without a cable; only cableActive in
    // the status tells them apart.
    EXPECT_TRUE(started.value("ok", false)) << started.dump();
    const auto status = nlohmann::json::parse(engine.request("{\"cmd\":\"status\"}"), nullptr, false);
    engine.request("{\"cmd\":\"quit\"}");
    EXPECT_EQ(engine.wait(), 0);
    return status.value("cableActive", false);
  };
  EXPECT_FALSE(statusAfterStart()) << "no cable before the set-up";
  ASSERT_TRUE(setup_cable().ok);
  EXPECT_TRUE(statusAfterStart());
}

// The user's own PulseAudio as a desktop session runs it: the system's start-up script, or the user's default.pa in
// `$HOME/.config/pulse` (where PulseAudio looks for it, so the configuration folder is that one here).
class PulseAudioUserServerTest : public ::testing::Test {
 protected:
  // The initialisers need home_, which has to stay the first member so that it is built before
  // them. server() can be called this early because it reads nothing but home_.
  PulseAudioUserServerTest()
      : config_env_("XDG_CONFIG_HOME", home_.file(".config")), server_env_("PULSE_SERVER", server()) {}
  void TearDown() override { daemon_.reset(); }

  // PulseAudio makes its native socket in PULSE_RUNTIME_PATH, which start sets to this same
  // folder; the two have to change together.
  std::string server() const { return "unix:" + home_.file("runtime/native"); }

  // Starts the server with `options` added and waits until it answers.
  bool start(const std::vector<std::string>& options = {}) {
    std::filesystem::create_directories(home_.file("runtime"));
    // PulseAudio wants its runtime folder closed to other users. The call replaces the mode that
    // create_directories left, which depends on the umask.
    std::filesystem::permissions(home_.file("runtime"), std::filesystem::perms::owner_all);
    // The folders are handed over through env, so the server reads the test's home and not that of
    // the person running the test. Staying in the foreground keeps the server in the very process
    // that daemon_ holds, so resetting daemon_ ends it. The negative idle time keeps it alive
    // while no client is connected, as between two pactl runs.
    std::vector<std::string> argv = {"env",
                                     "-u",
                                     "DISPLAY",
                                     "HOME=" + home_.path(),
                                     "XDG_CONFIG_HOME=" + home_.file(".config"),
                                     "XDG_RUNTIME_DIR=" + home_.file("runtime"),
                                     "PULSE_RUNTIME_PATH=" + home_.file("runtime"),
                                     "pulseaudio",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disallow-exit",
                                     "--system=no",
                                     "--use-pid-file=no",
                                     "--log-target=file:" + home_.file("server.log")};
    argv.insert(argv.end(), options.begin(), options.end());
    // The new process is built before the assignment drops an old one, so a restart has to call
    // stop first; otherwise two servers would claim the same socket.
    daemon_ = std::make_unique<zptest::ChildProcess>(argv);
    // A running process is not yet a server that answers: pactl info succeeds only when the socket
    // takes clients. On false the tests print server.log.
    return daemon_->running() && zptest::pollWithSleepsUntil([this] {
             return zptest::runProgram({"pactl", "--server=" + server(), "info"}) == 0;
           });
  }
  // Stops the server by its process id and waits for its end.
  void stop() { daemon_.reset(); }

  zptest::TempDir home_;
  zptest::ScopedEnv config_env_;
  zptest::ScopedEnv server_env_;
  std::unique_ptr<zptest::ChildProcess> daemon_;
};

TEST_F(PulseAudioUserServerTest, TheCableIsBackAfterARestartWithoutACall) {
  ASSERT_TRUE(start()) << zptest::readFile(home_.file("server.log"));
  ASSERT_TRUE(named(listDevices(server(), "sinks"), "zp_cable").empty()) << "the server starts without a cable";
  const Result result = setup_cable();
  ASSERT_TRUE(result.ok) << result.text;
  expectOneCable(server());

  // Modules loaded by command end with the server, so a cable in the second run can only come from
  // the start-up script.
  stop();
  ASSERT_TRUE(start()) << zptest::readFile(home_.file("server.log"));
  // No polling is needed: PulseAudio works through its start-up script before it serves clients,
  // and start has waited for an answer.
  expectOneCable(server());
  printCable("pulseaudio, after the restart", server());
}

TEST_F(PulseAudioUserServerTest, AModuleTheServerRefusesGivesItsTextAndKeepsNothing) {
  // The server loads its own modules at start and refuses every later one.
  ASSERT_TRUE(start({"--disallow-module-loading"})) << zptest::readFile(home_.file("server.log"));
  const Result result = setup_cable();
  std::cout << "[pulseaudio] setup_cable refused: " << result.text << "\n";
  EXPECT_FALSE(result.ok);
  // This prefix says that there is no cable at all, unlike the one for an unwritable
  // configuration, where the cable exists but will not last.
  const std::string prefix = "Virtuelles Kabel konnte nicht eingerichtet werden: ";
  EXPECT_EQ(result.text.rfind(prefix, 0), 0u) << result.text;
  EXPECT_GT(result.text.size(), prefix.size()) << "the server's own text follows";
  EXPECT_TRUE(named(listDevices(server(), "sinks"), "zp_cable").empty());
  EXPECT_FALSE(std::filesystem::exists(home_.file(".config/pulse/default.pa"))) << "a refused cable is not kept";
}

TEST(NoAudioServer, FailsAtOnceWithTheReason) {
  zptest::TempDir config;
  zptest::ScopedEnv config_env("XDG_CONFIG_HOME", config.path());
  // No process has made this socket. Naming a server also keeps the client library from trying its
  // default ones, so a desktop's running audio server cannot answer instead.
  zptest::ScopedEnv server_env("PULSE_SERVER", "unix:" + config.file("no-server"));
  const auto before = std::chrono::steady_clock::now();
  const Result result = setup_cable();
  // Far below the client's own time-out: the refusal is not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, PulseClient::kTimeout);
  EXPECT_FALSE(result.ok);
  // The client library's own words for a socket nobody listens on.
  EXPECT_EQ(result.text, "Kein Audio-Server erreichbar: Connection refused");
  EXPECT_TRUE(std::filesystem::is_empty(config.path())) << "nothing is kept without a server";
}

// Keeping the cable needs no server: the configuration files alone.
TEST(KeepCable, WritersAtTheSameTimeAllSucceedAndLeaveOneWholeFile) {
  zptest::TempDir config;
  zptest::ScopedEnv config_env("XDG_CONFIG_HOME", config.path());
  const std::string folder = config.file("pipewire/pipewire-pulse.conf.d");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> errors(8);
    // Not a vector<bool>: that packs its elements into shared bytes, so threads writing
    // neighbouring elements would race. With char each thread has a memory location of its own.
    std::vector<char> kept(errors.size(), 0);
    std::vector<std::thread> writers;
    for (size_t i = 0; i < errors.size(); ++i) {
      // The index is captured by value because the loop goes on changing it while the threads run.
      writers.emplace_back([&, i] { kept[i] = keep_cable(true, errors[i]); });
    }
    for (std::thread& writer : writers) writer.join();
    for (size_t i = 0; i < errors.size(); ++i) EXPECT_TRUE(kept[i]) << errors[i];
    EXPECT_EQ(zptest::readFile(folder + "/zirpomat-cable.conf"), pipewire_dropin_text());
    // The empty braces become a default-built directory_iterator, which is the end, so the
    // distance is the number of entries. A temporary file left beside the drop-in would make it 2.
    const auto entries = std::distance(std::filesystem::directory_iterator(folder), {});
    EXPECT_EQ(entries, 1) << "no temporary file is left";
  }
}

TEST(KeepCable, WithoutAConfigurationFolderFailsWithTheReasonAndWritesNothing) {
  zptest::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  // HOME is the fallback for a missing XDG_CONFIG_HOME, so this error is reached only with both
  // gone.
  zptest::ScopedEnv home_env("HOME", std::nullopt);
  for (const bool pipewire : {false, true}) {
    SCOPED_TRACE(pipewire ? "PipeWire" : "PulseAudio");
    std::string error;
    EXPECT_FALSE(keep_cable(pipewire, error));
    EXPECT_EQ(error, "Konfigurationsordner unbekannt: weder XDG_CONFIG_HOME noch HOME ist gesetzt");
  }
  // A missing HOME taken as an empty string would turn $HOME/.config into /.config at the root;
  // these are the files that would then appear.
  EXPECT_FALSE(std::filesystem::exists("/.config/pulse/default.pa"));
  EXPECT_FALSE(std::filesystem::exists("/.config/pipewire/pipewire-pulse.conf.d/zirpomat-cable.conf"));
}

class PipeWireCableTest : public CableServerTest {
 protected:
  // The instance reads the same user configuration folder as the command writes to.
  std::unique_ptr<zptest::PrivateAudioServer> makeServer() override {
    return std::make_unique<zptest::PrivateAudioServer>(zptest::AudioServerScript::PipeWire,
                                                        std::vector<std::string>{config_.path()}, "zp-pw-cable-");
  }
};

TEST_F(PipeWireCableTest, TheCableIsBackAfterARestartWithoutACall) {
  ASSERT_TRUE(named(listDevices(server(), "sinks"), "zp_cable").empty()) << "the server starts without a cable";
  const Result result = setup_cable();
  std::cout << "[pipewire] setup_cable: " << (result.ok ? "ok " : "failed ") << result.text << "\n";
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, "null");
  expectOneCable(server());
  printCable("pipewire, after the call", server());
  const std::string dropin = config_.file("pipewire/pipewire-pulse.conf.d/zirpomat-cable.conf");
  std::cout << "[pipewire] " << dropin << ":\n" << zptest::readFile(dropin) << "[end of file]\n";
  EXPECT_FALSE(std::filesystem::exists(config_.file("pulse/default.pa"))) << "PipeWire gets no default.pa";

  // Modules loaded at run time are lost with the server, so after the restart the cable can only
  // come from the drop-in file.
  stopServer();
  ASSERT_TRUE(startServer());
  // The drop-in's modules load while the server starts; give them time without a fixed sleep.
  zptest::pollWithSleepsUntil([this] { return !named(listDevices(server(), "sources"), "zp_cable_out").empty(); }, 20s);
  // The poll's result is not looked at, because after a time-out this check fails and prints the
  // device list. The poll watches the source since that one builds on the sink's monitor.
  expectOneCable(server());
  printCable("pipewire, after the restart", server());

  // The cable now comes from the drop-in; a further call has to recognise it and must not add a
  // second one.
  const Result again = setup_cable();
  EXPECT_TRUE(again.ok) << again.text;
  expectOneCable(server());
}

}  // namespace
}  // namespace zp::shell
