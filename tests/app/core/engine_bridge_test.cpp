/*
 * Runs the engine bridge against a small fake engine program and checks exact result texts,
 * process states and the log that the fake writes. The running engine lives in the slot and not in
 * the bridge, so a test can put a bridge with other waits on the same slot while the engine runs
 * on. Where a test must act during an exchange, the exchange runs on a std::async thread. Process
 * states and queues are mostly polled, because the engine and the reader threads move at their own
 * pace. Further tests cover how the engine's path is chosen and which descriptors a child gets.
 */
#include "core/bridge/engine_bridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/core/shell_test_support.h"
#include "core/bridge/engine_commands.h"
#include "core/bridge/engine_location.h"
#include "core/process/child_process.h"
#include "support/child_process.h"
#include "support/poll_with_sleeps.h"

namespace zp::shell {
namespace {

using namespace std::chrono_literals;
using zptest::pollWithSleepsUntil;
using zptest::readFile;

// A bridge over its own slot with the fake engine as fallback, its log in a temporary folder.
class EngineBridgeTest : public ::testing::Test {
 protected:
  // dir_ is declared before log_env_, so it already exists when the log path is taken from it. The
  // variable must be set before an engine starts, because a child receives its environment at its
  // start.
  EngineBridgeTest() : log_env_("ZP_FAKE_ENGINE_LOG", dir_.file("engine.log")) {}
  // Runs while the slot and the folder still exist, so a test that leaves early at a failed ASSERT
  // does not leave its engine running. A poisoned slot is the exception: there the clean-up spares
  // the engine and the test must end it.
  ~EngineBridgeTest() override { bridge_->exit_cleanup(); }

  // Replaces the bridge and keeps the slot, so an engine that already runs is used on with the new
  // waits. A request gives up on its reply only after both waits: 50 ms and 50 ms make about 100
  // ms.
  void makeBridge(std::chrono::milliseconds first, std::chrono::milliseconds second,
                  const std::string& engine = ZP_FAKE_ENGINE_PATH) {
    bridge_ = std::make_unique<EngineBridge>(*slot_, BridgeSettings{engine, first, second});
    bridge_->on_engine_ended([ends = ends_] { ++*ends; });
  }
  void SetUp() override { makeBridge(30s, 30s); }

  // Ends the engine and starts over on a new slot with patient waits and no ends heard yet.
  void renewSlot() {
    // The order matters. The old engine ends first, while its slot exists; the new counter must be
    // in place before makeBridge, whose callback copies the pointer. An end heard late then raises
    // the old counter and not the new one. Until makeBridge returns, bridge_ still refers to the
    // old slot and must not be used.
    bridge_->exit_cleanup();
    ends_ = std::make_shared<std::atomic<int>>(0);
    slot_ = std::make_unique<EngineSlot>();
    makeBridge(30s, 30s);
  }

  std::string log() const { return readFile(dir_.file("engine.log")); }
  // Gives -1 for an empty slot. An engine that has died still gives its pid, because its record
  // stays in the slot; processState tells whether it lives.
  pid_t enginePid() {
    SlotLock lock(*slot_);
    return lock.engine() ? lock.engine()->child : -1;
  }
  // Counts reply lines that were read from the engine but not yet taken by a request. An empty
  // slot gives 0 as well, so 0 alone does not prove that an engine is there.
  size_t queuedReplies() {
    SlotLock lock(*slot_);
    return lock.engine() ? lock.engine()->rx.queued() : 0;
  }
  // Bytes in a pipe that its reader has not taken yet; either end of the pipe tells.
  static int bytesWaiting(int pipe_end) {
    int bytes = 0;
    // The -1 keeps a failed call apart from an empty pipe.
    return ::ioctl(pipe_end, FIONREAD, &bytes) == 0 ? bytes : -1;
  }

  // Shared with the reader threads, which may hear an engine end after the test is over.
  std::shared_ptr<std::atomic<int>> ends_ = std::make_shared<std::atomic<int>>(0);
  zptest::TempDir dir_;
  zptest::ScopedEnv log_env_;
  // Members are destroyed in reverse order: the worker pool first, then the bridge before the slot
  // it refers to, and the folder with the log last.
  std::unique_ptr<EngineSlot> slot_ = std::make_unique<EngineSlot>();
  std::unique_ptr<EngineBridge> bridge_;
  WorkerPool blocking_{2};
};

void expectResult(const Result& result, bool ok, const std::string& text) {
  // Prints the text when only the flag differs, so the failure shows the reason the bridge gave.
  EXPECT_EQ(result.ok, ok) << result.text;
  EXPECT_EQ(result.text, text);
}

TEST_F(EngineBridgeTest, FailedStartsLeaveTheSlotEmptyAndTheNextCallTriesAgain) {
  const std::string path = dir_.file("engine");
  makeBridge(30s, 30s, path);
  struct Step {
    const char* what;
    std::function<void()> prepare;
    bool ok;
    std::string text;
  };
  // The steps build on each other at one path and must run in this order: nothing, then a folder,
  // then a plain copy of the fake engine, then the same copy made executable. Slot and bridge stay
  // the same throughout, so the last step also shows that three failures did not block a later
  // start.
  const Step steps[] = {
      {"nothing there", [] {}, false, "engine nicht gefunden: " + path},
      {"a folder", [&] { std::filesystem::create_directory(path); }, false,
       "engine Start fehlgeschlagen: Permission denied"},
      {"a file without execute permission",
       [&] {
         // Takes away the empty folder of the step before, which would otherwise stand where the
         // file has to go.
         std::filesystem::remove(path);
         zptest::writeFile(path, readFile(ZP_FAKE_ENGINE_PATH));
       },
       false, "engine Start fehlgeschlagen: Permission denied"},
      {"the engine", [&] { ::chmod(path.c_str(), 0755); }, true, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.prepare();
    expectResult(bridge_->spawn_engine(), step.ok, step.text);
    // This text means that the slot is empty; a half-started engine left in it would give a write
    // or reply failure instead.
    if (!step.ok) expectResult(bridge_->engine_send("ping"), false, "Engine läuft nicht");
  }
  expectResult(bridge_->engine_send("ping"), true, "ping");
}

TEST(EngineLocation, PrefersTheEngineBesideTheProgram) {
  zptest::TempDir dir;
  const std::string program = dir.file("zirpomat-app");
  const std::string beside = dir.file("resources/engine/engine");
  EXPECT_EQ(locate_engine(program, "/fallback"), "/fallback");
  EXPECT_EQ(locate_engine("", "/fallback"), "/fallback");
  // The path is returned although nothing exists there yet, so a later start failure can name the
  // place where the engine was expected.
  EXPECT_EQ(locate_engine(program, ""), beside) << "without a fallback the place beside the program is the one";
  std::filesystem::create_directories(beside);  // a folder counts as found too
  EXPECT_EQ(locate_engine(program, "/fallback"), beside);
  std::filesystem::remove(beside);
  // An empty file is enough: the choice depends on whether the path exists, not on what it holds.
  zptest::writeFile(beside, "", true);
  EXPECT_EQ(locate_engine(program, "/fallback"), beside);
}

TEST(EngineLocation, TellsWhetherAPathLiesInsideAFolder) {
  zptest::TempDir dir;
  std::filesystem::create_directories(dir.file("build/app"));
  std::filesystem::create_directory_symlink(dir.file("build"), dir.file("link"));
  // Links are resolved on both sides and ".." is worked out before comparing, so
  // build/../zirpomat-app counts as lying beside build. Whole folder names are compared, so
  // build-other is not inside build. A folder is not inside itself, and an empty folder name
  // contains nothing. The program files are not created here, so the answer must not depend on
  // their existence.
  const struct {
    std::string path, folder;
    bool inside;
  } cases[] = {
      {dir.file("build/app/zirpomat-app"), dir.file("build"), true},
      {dir.file("build/app/zirpomat-app"), dir.file("build/"), true},
      {dir.file("link/app/zirpomat-app"), dir.file("build"), true},
      {dir.file("build/app/zirpomat-app"), dir.file("link"), true},
      {dir.file("build-other/zirpomat-app"), dir.file("build"), false},
      {dir.file("build/../zirpomat-app"), dir.file("build"), false},
      {dir.file("build"), dir.file("build"), false},
      {dir.file("build/app/zirpomat-app"), "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lies_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

// The probe starts the engine through the process-wide bridge; a copy of it outside the build tree stands for the
// installed program, which must never run the build tree's engine.
TEST(ProgramEngine, OnlyTheProgramInTheBuildTreeFallsBackToTheBuildTreesEngine) {
  zptest::TempDir dir;
  const std::string installed = dir.file("zirpomat-app");
  std::filesystem::copy_file(ZP_ENGINE_SPAWN_PROBE_PATH, installed);
  std::filesystem::permissions(installed, std::filesystem::perms::owner_all);
  const std::string beside = dir.file("resources/engine/engine");
  // A resources folder beside the probe could supply an engine of its own, and the first case
  // would then no longer show the fallback at work.
  ASSERT_FALSE(path_exists(std::filesystem::path(ZP_ENGINE_SPAWN_PROBE_PATH).parent_path() / "resources"));
  // The order counts: the second case needs the place beside the copy to be empty, and the third
  // one fills it. The status is the probe's exit code, 0 after a start and 1 after a failure,
  // whose text it prints.
  const struct {
    const char* what;
    std::string program;
    std::function<void()> prepare;
    int status;
    std::string output;
  } cases[] = {
      {"in the build tree with nothing beside it", ZP_ENGINE_SPAWN_PROBE_PATH, [] {}, 0, "started\n"},
      {"installed and moved away from its engine", installed, [] {}, 1, "engine nicht gefunden: " + beside + "\n"},
      {"installed beside its engine", installed,
       [&] {
         std::filesystem::create_directories(dir.file("resources/engine"));
         std::filesystem::copy_file(ZP_FAKE_ENGINE_PATH, beside);
       },
       0, "started\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    std::string output;
    EXPECT_EQ(zptest::runProgram({c.program}, &output), c.status);
    EXPECT_EQ(output, c.output);
  }
}

// Descriptors that this process holds without close-on-exec, as GLib and WebKit leave them, stay out of children.
TEST(ChildDescriptors, OnlyTheStandardStreamsReachAChild) {
  // Opened without O_CLOEXEC on purpose, so it would survive exec and show up in a child unless
  // the spawn functions keep it out.
  UniqueFd stray(::open("/dev/urandom", O_RDONLY));
  ASSERT_TRUE(stray.valid());
  // Lists what /proc shows as open in a process, with link targets so that a failure names the
  // stray file. For a process that is gone the error code leaves the list empty, which does not
  // match the expected streams either.
  const auto descriptors = [](pid_t pid) {
    std::vector<std::string> names;
    std::error_code gone;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
      names.push_back(entry.path().filename().string() + " -> " +
                      std::filesystem::read_symlink(entry.path(), gone).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // Cuts each entry at its first space, so "3 -> /dev/urandom" becomes "3".
  const auto numbers = [&](pid_t pid) {
    std::vector<std::string> found;
    for (const std::string& name : descriptors(pid)) found.push_back(name.substr(0, name.find(' ')));
    return found;
  };
  const std::vector<std::string> standard{"0", "1", "2"};
  for (int fd = 0; fd <= 2; ++fd) ASSERT_NE(::fcntl(fd, F_GETFD), -1) << "this test needs its standard stream " << fd;

  PipedChild engine;
  std::string error;
  ASSERT_TRUE(spawn_piped(ZP_FAKE_ENGINE_PATH, engine, error)) << error;
  ASSERT_TRUE(spawn_detached({"sleep", "600"}, error)) << error;
  pid_t opener = -1;
  // spawn_detached hands back no pid, so its child is found as the one that is not the engine.
  ASSERT_TRUE(zptest::pollWithSleepsUntil([&] {
    for (pid_t child : zptest::childrenOfThisProcess()) {
      if (child != engine.pid) opener = child;
    }
    return opener > 0;
  }));
  for (const pid_t child : {engine.pid, opener}) {
    // A child between fork and exec can still show this process's descriptors, so the list gets
    // time to settle.
    EXPECT_TRUE(zptest::pollWithSleepsUntil([&] { return numbers(child) == standard; }, 20s))
        << ::testing::PrintToString(descriptors(child));
  }
  ::kill(opener, SIGKILL);  // reaped by the thread spawn_detached left for it
  kill_and_wait(engine.pid);
  // The engine is reaped by the call above, but the other child by its own thread at some later
  // moment, hence the poll.
  EXPECT_TRUE(zptest::pollWithSleepsUntil([] { return zptest::childrenOfThisProcess().empty(); }));
}

TEST_F(EngineBridgeTest, SpawnStartsOneEngineOnlyAndRepliesLoseTheirLineEnds) {
  // Must come before the first spawn, since the fake reads its mode from the environment once,
  // when it starts.
  zptest::ScopedEnv crlf("ZP_FAKE_ENGINE_MODE", "crlf");
  expectResult(engine_spawn(*bridge_), true, R"({"ok":true,"started":false})");
  const pid_t first = enginePid();
  expectResult(engine_spawn(*bridge_), true, R"({"ok":true,"started":false})");
  // Both spawns answer with the same text, so only the unchanged pid proves that no second engine
  // took the first one's place.
  EXPECT_EQ(enginePid(), first);
  expectResult(bridge_->engine_send("mit CR LF"), true, "mit CR LF");
}

TEST_F(EngineBridgeTest, CommandsWriteTheirFixedTextsExactly) {
  struct Case {
    const char* what;
    std::function<Result()> run;
    std::string written;
  };
  // No engine runs yet, so engine_start has to start one itself. It must stay first: level,
  // latency and stop do not start an engine. The raw case has spaces around its text to show that
  // it is passed on untrimmed.
  const Case cases[] = {
      {"start", [&] { return engine_start(*bridge_, blocking_); }, R"({"cmd":"start"})"},
      {"level", [&] { return engine_get_level(*bridge_, blocking_); }, R"({"cmd":"get_level"})"},
      {"latency", [&] { return engine_get_latency(*bridge_, blocking_); }, R"({"cmd":"get_latency"})"},
      {"stop", [&] { return engine_stop(*bridge_, blocking_); }, R"({"cmd":"stop"})"},
      {"voice", [&] { return engine_set_voice(*bridge_, blocking_, "mls_5055"); },
       R"({"cmd":"set_voice","id":"mls_5055"})"},
      {"raw", [&] { return engine_raw(*bridge_, blocking_, R"( {"cmd":"status"} )"); }, R"( {"cmd":"status"} )"},
  };
  std::string expected_log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectResult(c.run(), true, c.written);  // the fake echoes what it read
    expected_log += "< " + c.written + "\n> " + c.written + "\n";
  }
  // The replies alone would not reveal an extra request; the whole log does, as it holds one
  // received and one answered line per command.
  EXPECT_EQ(log(), expected_log);
}

TEST_F(EngineBridgeTest, StopAndPollsWithoutAnEngineStartNothing) {
  // With nothing to stop, the goal is already reached, so the bridge answers success by itself,
  // while the polls report the missing engine.
  expectResult(engine_stop(*bridge_, blocking_), true, R"({"ok":true})");
  expectResult(engine_get_level(*bridge_, blocking_), false, "Engine läuft nicht");
  expectResult(engine_get_latency(*bridge_, blocking_), false, "Engine läuft nicht");
  EXPECT_EQ(enginePid(), -1);
  EXPECT_TRUE(zptest::childrenOfThisProcess().empty());
}

TEST_F(EngineBridgeTest, AReplyAfterTheFirstWaitIsDroppedByTheSecondWait) {
  // The reply comes after 1000 ms, past the first wait of 100 ms but well within the second of 30
  // s. The caller still gets the timeout; the second wait only takes the late line away, so the
  // queue is empty and "next" gets its own reply.
  makeBridge(100ms, 30s);
  ASSERT_TRUE(bridge_->spawn_engine().ok);
  expectResult(bridge_->engine_send("delay 1000 late"), false, "Engine-Antwort Timeout: timed out waiting on channel");
  EXPECT_EQ(queuedReplies(), 0u);
  makeBridge(30s, 30s);  // same slot and engine, patient waits
  expectResult(bridge_->engine_send("next"), true, "next");
}

TEST_F(EngineBridgeTest, AReplyAfterBothWaitsIsDrainedBeforeTheNextRequest) {
  // Both waits are over after about 100 ms and the reply comes at 500 ms, so nobody is there to
  // take it and it stays queued.
  makeBridge(50ms, 50ms);
  ASSERT_TRUE(bridge_->spawn_engine().ok);
  expectResult(bridge_->engine_send("delay 500 late"), false, "Engine-Antwort Timeout: timed out waiting on channel");
  // Waiting for the line to be queued makes sure that the next request really finds an old reply
  // to throw away; without that step it would return "late" for "next".
  ASSERT_TRUE(pollWithSleepsUntil([&] { return queuedReplies() == 1; }));
  makeBridge(30s, 30s);  // same slot and engine, patient waits
  expectResult(bridge_->engine_send("next"), true, "next");
}

TEST_F(EngineBridgeTest, NoReplyAndAnEmptyRequestTimeOut) {
  makeBridge(50ms, 50ms);
  ASSERT_TRUE(bridge_->spawn_engine().ok);
  for (const char* request : {"silent", ""}) {
    SCOPED_TRACE(request);
    expectResult(bridge_->engine_send(request), false, "Engine-Antwort Timeout: timed out waiting on channel");
  }
  // The empty request is still written, as a bare line end. The log is polled because a timeout
  // does not prove that the engine has read the line yet.
  EXPECT_TRUE(pollWithSleepsUntil([&] { return log() == "< silent\n< \n"; })) << log();
}

// With patient waits, a closed output must end the exchange by itself: a timeout text would be a different reason.
TEST_F(EngineBridgeTest, ClosedOutputIsAnsweredAtOnceAndTheDeadEngineStaysInItsSlot) {
  ASSERT_TRUE(bridge_->spawn_engine().ok);
  const pid_t engine = enginePid();
  // The fake exits without answering, which closes its output; the reader then ends and drops the
  // sending half of the channel.
  expectResult(bridge_->engine_send("quit-now"), false,
               "Engine-Antwort Timeout: channel is empty and sending half is closed");
  // Once it has ended, its input is closed too and the write itself fails.
  ASSERT_TRUE(pollWithSleepsUntil([&] { return zptest::processState(engine) == 'Z'; }));
  expectResult(bridge_->engine_send("ping"), false, "Engine stdin: Broken pipe");
  // An engine that has ended still counts as started while its record fills the slot, so no new
  // one is launched.
  expectResult(engine_spawn(*bridge_), true, R"({"ok":true,"started":false})");
  EXPECT_EQ(enginePid(), engine);
}

TEST_F(EngineBridgeTest, AnEngineThatEndsAtOnceFailsTheWrite) {
  zptest::ScopedEnv exit_at_once("ZP_FAKE_ENGINE_MODE", "exit");
  // The start succeeds because the program could be executed; what it does afterwards is not part
  // of that answer.
  ASSERT_TRUE(bridge_->spawn_engine().ok);
  const pid_t engine = enginePid();
  // Only once the process has ended is the read end of its input surely closed. Before that the
  // write could still fit into the pipe and the failure would come from the reply wait instead.
  ASSERT_TRUE(pollWithSleepsUntil([&] { return zptest::processState(engine) == 'Z'; }));
  expectResult(bridge_->engine_send("ping"), false, "Engine stdin: Broken pipe");
}

// An engine that has stopped reading. A request it took in part would be read glued to the next one, so the engine
// is ended; one that never began leaves the engine's input whole, so the engine stays.
TEST_F(EngineBridgeTest, ARequestCutShortEndsTheEngineAndOneNeverBegunKeepsIt) {
  const struct {
    const char* what;
    bool fill_pipe_first;  // with whole lines, so the request finds no room at all
    std::string later_failure;
    bool ended;
  } cases[] = {
      {"cut short", false, std::string("Engine beendet: eine Anfrage kam nur zum Teil an"), true},
      {"never begun", true, std::string("Engine stdin: Zeitüberschreitung beim Schreiben"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh slot and counter, as the one before leaves an engine that is dead or
    // has stopped reading.
    renewSlot();
    ASSERT_TRUE(bridge_->spawn_engine().ok);
    const pid_t engine = enginePid();
    int input = -1;
    {
      SlotLock lock(*slot_);
      // Only the number is copied; the slot still owns the descriptor, so it may be looked at here
      // but not closed.
      input = lock.engine()->stdin_pipe.get();
    }
    // Sent while the waits are still patient, so a slow start of the fake cannot be mistaken for a
    // timeout.
    expectResult(bridge_->engine_send("stop-reading"), true, "stopped");
    makeBridge(200ms, 200ms);  // same slot and engine, a short write bound
    if (c.fill_pipe_first) {
      const int room = ::fcntl(input, F_GETPIPE_SZ);
      ASSERT_GT(room, 0);
      // The line end adds one byte, so room - 1 characters fill the pipe exactly: with 65536 bytes
      // of room, 65535 and the line end. The write itself succeeds, therefore the failure is that
      // of the reply wait.
      expectResult(bridge_->engine_send(std::string(room - 1, 'x')), false,
                   "Engine-Antwort Timeout: timed out waiting on channel");
      ASSERT_EQ(bytesWaiting(input), room);
    }
    // Four megabytes are far more than the pipe holds, so part of the request goes in before the
    // write gets stuck. The short "ping" meets a full pipe and not one byte of it gets in.
    const std::string request = c.fill_pipe_first ? "ping" : std::string(4 * 1024 * 1024, 'x');
    auto exchange = std::async(std::launch::async, [&] { return engine_raw(*bridge_, blocking_, request); });
    const bool returned = exchange.wait_for(60s) == std::future_status::ready;
    if (!returned) ::kill(engine, SIGKILL);  // frees an unbounded write, so the test fails instead of hanging
    ASSERT_TRUE(returned) << "the write waited for the engine without a bound";
    // Both cases fail alike at first; the difference shows in the next request and in the state of
    // the process.
    expectResult(exchange.get(), false, "Engine stdin: Zeitüberschreitung beim Schreiben");
    if (c.ended) {
      EXPECT_TRUE(pollWithSleepsUntil([&] { return zptest::processState(engine) == 'Z'; })) << "the engine is killed";
      EXPECT_TRUE(pollWithSleepsUntil([&] { return *ends_ == 1; })) << "and its end is told";
    }
    expectResult(engine_raw(*bridge_, blocking_, "ping"), false, c.later_failure);
    EXPECT_EQ(enginePid(), engine) << "the record stays";
    if (!c.ended) {
      // A state of 0 means that the process is gone, and 'Z' that it has ended but has not been
      // reaped.
      const char state = zptest::processState(engine);
      EXPECT_TRUE(state != 0 && state != 'Z') << "the engine is left alone";
      EXPECT_EQ(*ends_, 0);
    }
    expectResult(engine_spawn(*bridge_), true, R"({"ok":true,"started":false})");
    EXPECT_EQ(enginePid(), engine);
  }
}

// How an engine ends decides whether its end is told: a reply that is late is no end.
TEST_F(EngineBridgeTest, TheEndOfTheEnginesOutputIsToldOnceAndALateReplyIsNoEnd) {
  const struct {
    const char* what;
    std::function<void(pid_t)> act;
    int ends;
  } cases[] = {
      {"it ends by itself",
       [&](pid_t) {
         expectResult(bridge_->engine_send("quit-now"), false,
                      "Engine-Antwort Timeout: channel is empty and sending half is closed");
       },
       1},
      {"it is killed from outside", [](pid_t engine) { ::kill(engine, SIGKILL); }, 1},
      {"its reply comes too late",
       [&](pid_t) {
         // The waits add up to about 100 ms, so the reply at 300 ms misses both. The patient
         // bridge afterwards shows that the engine still answers.
         makeBridge(50ms, 50ms);
         expectResult(bridge_->engine_send("delay 300 late"), false,
                      "Engine-Antwort Timeout: timed out waiting on channel");
         ASSERT_TRUE(pollWithSleepsUntil([&] { return queuedReplies() == 1; }));
         makeBridge(30s, 30s);
         expectResult(bridge_->engine_send("ping"), true, "ping");
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    renewSlot();
    ASSERT_TRUE(bridge_->spawn_engine().ok);
    const pid_t engine = enginePid();
    c.act(engine);
    if (c.ends > 0) {
      // Comparing with >= ends the poll even if the end is told too often; the exact comparison
      // after the failed write then catches a second report.
      EXPECT_TRUE(pollWithSleepsUntil([&] { return *ends_ >= c.ends; }));
      ASSERT_TRUE(pollWithSleepsUntil([&] { return zptest::processState(engine) == 'Z'; }));
      expectResult(bridge_->engine_send("ping"), false, "Engine stdin: Broken pipe");
    }
    EXPECT_EQ(*ends_, c.ends);
  }
}

// The page asks for the engine at every document load, on the window's thread: it must not wait for an exchange.
TEST_F(EngineBridgeTest, SpawnOfAStartedEngineAnswersWhileAnExchangeWaits) {
  ASSERT_TRUE(bridge_->spawn_engine().ok);
  auto exchange = std::async(std::launch::async, [&] { return engine_raw(*bridge_, blocking_, "silent"); });
  // Once the fake has logged the line, the request is written and the exchange is waiting for a
  // reply that does not come, up to 30 s for each wait.
  ASSERT_TRUE(pollWithSleepsUntil([&] { return log().find("< silent\n") != std::string::npos; }));
  auto spawn = std::async(std::launch::async, [&] { return engine_spawn(*bridge_); });
  const auto ready = [](auto& future) { return future.wait_for(0s) == std::future_status::ready; };
  // Stops at whichever is ready first. If the spawn had to wait for the exchange, the exchange
  // would be over by then and the next check would fail.
  pollWithSleepsUntil([&] { return ready(spawn) || ready(exchange); });
  EXPECT_FALSE(ready(exchange)) << "engine_spawn answered only once the exchange was over";
  EXPECT_TRUE(ready(spawn));
  bridge_->exit_cleanup();  // ends the exchange at once
  expectResult(spawn.get(), true, R"({"ok":true,"started":false})");
  expectResult(exchange.get(), false, "Engine-Antwort Timeout: channel is empty and sending half is closed");
}

// The exit clean-up ends the engine before it waits for the lock, so an exchange stuck on it, in its write or in its
// wait for a reply, fails at once; nothing is started after it, even by a command that was already waiting.
TEST_F(EngineBridgeTest, ExitCleanUpEndsAStuckExchangeAtOnceAndStartsNothingAfter) {
  const struct {
    const char* what;
    bool stop_reading;
    std::string request;
    std::string failure;
  } cases[] = {
      {"a write the engine never takes", true, std::string(4 * 1024 * 1024, 'x'), "Engine stdin: Broken pipe"},
      {"a reply that never comes", false, "silent",
       "Engine-Antwort Timeout: channel is empty and sending half is closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own slot and bridge, because after the exit clean-up nothing can be
    // started there again.
    EngineSlot slot;
    EngineBridge bridge(slot, BridgeSettings{ZP_FAKE_ENGINE_PATH, 30s, 30s});
    ASSERT_TRUE(bridge.spawn_engine().ok);
    pid_t engine = -1;
    int input = -1;
    {
      SlotLock lock(slot);
      engine = lock.engine()->child;
      input = lock.engine()->stdin_pipe.get();
    }
    if (c.stop_reading) expectResult(bridge.engine_send("stop-reading"), true, "stopped");
    auto stuck = std::async(std::launch::async, [&] { return engine_raw(bridge, blocking_, c.request); });
    // The clean-up may begin only when the exchange is really stuck: bytes left in the pipe show
    // that the write has begun, and the logged line shows that the request was read and a reply is
    // awaited.
    ASSERT_TRUE(pollWithSleepsUntil([&] {
      return c.stop_reading ? bytesWaiting(input) > 0 : log().find("< " + c.request + "\n") != std::string::npos;
    }));
    auto cleanup = std::async(std::launch::async, [&] { bridge.exit_cleanup(); });
    // Five seconds are well below the 30 s waits, so a clean-up that finishes in time cannot have
    // sat out the exchange.
    const bool ended = cleanup.wait_for(5s) == std::future_status::ready;
    if (!ended) ::kill(engine, SIGKILL);  // frees the stuck exchange, so the test fails instead of hanging
    EXPECT_TRUE(ended) << "the exit clean-up waited for the stuck exchange";
    expectResult(stuck.get(), false, c.failure);
    cleanup.get();
    EXPECT_EQ(zptest::processState(engine), 0) << "killed and reaped";
    // engine_raw otherwise starts a missing engine, so this failure shows that the clean-up bars
    // new starts.
    expectResult(engine_raw(bridge, blocking_, "ping"), false, "Engine läuft nicht");
    EXPECT_TRUE(zptest::childrenOfThisProcess().empty());
    bridge.exit_cleanup();  // ends an engine that the old clean-up let a late command start
  }
}

TEST_F(EngineBridgeTest, AReplyThatIsNotUtf8EndsTheReader) {
  ASSERT_TRUE(bridge_->spawn_engine().ok);
  expectResult(bridge_->engine_send("not-utf8"), false,
               "Engine-Antwort Timeout: channel is empty and sending half is closed");
  // The fake still runs and reads this line, so the write succeeds; but the reader ended at the
  // bad line, and even a proper reply no longer gets through.
  expectResult(bridge_->engine_send("ping"), false,
               "Engine-Antwort Timeout: channel is empty and sending half is closed");
}

TEST_F(EngineBridgeTest, AFailureInsideTheLockPoisonsTheSlotForGood) {
  ASSERT_TRUE(bridge_->spawn_engine().ok);
  const pid_t engine = enginePid();
  // The lock is destroyed while the exception unwinds, and that marks the slot as poisoned.
  EXPECT_THROW(
      {
        SlotLock lock(*slot_);
        throw std::runtime_error("failure while holding the slot");
      },
      std::runtime_error);
  const std::string poisoned = "poisoned lock: another task failed inside";
  expectResult(bridge_->spawn_engine(), false, poisoned);
  expectResult(bridge_->engine_send("ping"), false, poisoned);
  expectResult(engine_spawn(*bridge_), false, poisoned);
  // Stop would report success on an empty slot; here it must pass on the poisoning as well.
  expectResult(engine_stop(*bridge_, blocking_), false, poisoned);
  expectResult(engine_get_level(*bridge_, blocking_), false, poisoned);
  expectResult(engine_raw(*bridge_, blocking_, "ping"), false, poisoned);
  // The clean-up does not touch a poisoned slot, and the one in the fixture's destructor will not
  // either, so the test kills and reaps the engine itself.
  bridge_->exit_cleanup();
  const char state = zptest::processState(engine);
  EXPECT_TRUE(state != 0 && state != 'Z') << "the exit clean-up must leave the engine alone";
  ::kill(engine, SIGKILL);
  ::waitpid(engine, nullptr, 0);
}

TEST_F(EngineBridgeTest, AFifteenMegabyteRequestArrivesIntact) {
  std::string request = R"({"cmd":"sb_load","data":")";
  // Stops two bytes short to leave room for the closing quote and brace, so the request is exactly
  // 15 * 1024 * 1024 = 15728640 bytes and the reply reads len:15728640.
  for (size_t i = 0; request.size() < 15 * 1024 * 1024 - 2; ++i) request += static_cast<char>('A' + i % 26);
  request += "\"}";
  expectResult(engine_raw(*bridge_, blocking_, request), true, "len:" + std::to_string(request.size()));
  // The reply only confirms the length; the log confirms the content. EXPECT_TRUE keeps a failure
  // from printing megabytes of text.
  EXPECT_TRUE(log() == "< " + request + "\n> len:" + std::to_string(request.size()) + "\n");
}

// Without the slot lock the quick poll would overtake the slow request and take its reply.
TEST_F(EngineBridgeTest, OverlappingRequestsAreServedOneAtATimeEachWithItsOwnReply) {
  ASSERT_TRUE(bridge_->spawn_engine().ok);
  auto voice = std::async(std::launch::async, [&] { return engine_raw(*bridge_, blocking_, "delay 300 voice set"); });
  // The slow request must have reached the engine before the poll is sent, or the two could arrive
  // the other way round.
  ASSERT_TRUE(pollWithSleepsUntil([&] { return log().find("< delay") != std::string::npos; }));
  auto level = std::async(std::launch::async, [&] { return engine_get_level(*bridge_, blocking_); });
  expectResult(voice.get(), true, "voice set");
  expectResult(level.get(), true, R"({"cmd":"get_level"})");
  EXPECT_EQ(log(), "< delay 300 voice set\n> voice set\n< {\"cmd\":\"get_level\"}\n> {\"cmd\":\"get_level\"}\n");
}

TEST_F(EngineBridgeTest, ExitCleanUpKillsAndReapsTheEngineWithoutAQuit) {
  ASSERT_TRUE(bridge_->spawn_engine().ok);
  const pid_t engine = enginePid();
  expectResult(bridge_->engine_send("ping"), true, "ping");
  bridge_->exit_cleanup();
  EXPECT_EQ(zptest::processState(engine), 0) << "killed and reaped";
  EXPECT_TRUE(zptest::childrenOfThisProcess().empty());
  // The log holds the ping alone, so the engine was given no farewell command before it was
  // killed.
  EXPECT_EQ(log(), "< ping\n> ping\n");
  expectResult(bridge_->engine_send("ping"), false, "Engine läuft nicht");
}

}  // namespace
}  // namespace zp::shell
