/*
 * Sends commands to the command table by name and JSON text and checks the answers, their timing
 * and their side effects. A call passes the argument check, then runs on the calling thread or as
 * a task, and reports through the Responder that an Answer hands out. The fixture supplies a fake
 * engine, a token store in memory and its own worker pools. An Answer has to be told when dispatch
 * has returned and waited for before it is read. The last test uses the process-wide functions
 * instead.
 */
#include "core/command_dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/core/shell_test_support.h"
#include "support/poll_with_sleeps.h"

namespace zp::shell {
namespace {

using namespace std::chrono_literals;

// A token store in memory whose calls wait while the test holds its gate.
class GatedTokenStore : public TokenStore {
 public:
  bool store(const std::string& token, std::string&) override {
    std::lock_guard pass(gate);
    token_ = token;
    return true;
  }
  // Succeeds with an empty optional when nothing is stored: a missing token is no error, and
  // token_get answers null for it.
  bool load(std::optional<std::string>& token, std::string&) override {
    std::lock_guard pass(gate);
    token = token_;
    return true;
  }
  bool clear(std::string&) override {
    std::lock_guard pass(gate);
    token_.reset();
    return true;
  }
  std::mutex gate;

 private:
  std::optional<std::string> token_;
};

// One call's answer, and whether the dispatch had returned before it came.
class Answer {
 public:
  // The returned function keeps a pointer to this Answer, which therefore has to live until the
  // call has answered; the tests wait before it leaves its scope.
  Responder responder() {
    return [this](bool ok, std::string text) {
      std::lock_guard lock(mutex_);
      ok_ = ok;
      text_ = std::move(text);
      before_return_ = !returned_;
      ++count_;
      // Notified with the mutex still held, so a waiter cannot return and destroy the Answer while
      // arrived_ is in use.
      arrived_.notify_all();
    };
  }
  // Has to follow dispatch directly on the same thread. An answer that a worker gives between the
  // return and this call would still count as before the return, which is why the timing test
  // holds its locks until this call is done.
  void dispatchReturned() {
    std::lock_guard lock(mutex_);
    returned_ = true;
  }
  // Waits for the answer (the limit only stops a broken test from hanging).
  bool wait() {
    std::unique_lock lock(mutex_);
    // The predicate also covers an answer that came before the wait began, as with commands that
    // answer inside dispatch.
    return arrived_.wait_for(lock, 60s, [this] { return count_ > 0; });
  }
  // The getters take no lock and are meant for use after wait has returned true; the mutex taken
  // there makes the responder's writes visible.
  bool ok() const { return ok_; }
  const std::string& text() const { return text_; }
  bool beforeReturn() const { return before_return_; }
  int count() const { return count_; }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool returned_ = false;
  bool ok_ = false;
  bool before_return_ = false;
  int count_ = 0;
  std::string text_;
};

class CommandTableTest : public ::testing::Test {
 protected:
  CommandTableTest()
      : config_env_("XDG_CONFIG_HOME", dir_.file("config")),
        server_env_("PULSE_SERVER", "unix:" + dir_.file("no-server")),
        path_env_("PATH", dir_.path() + ":/usr/bin:/bin"),
        bridge_(slot_, BridgeSettings{ZP_FAKE_ENGINE_PATH, 30s, 30s}),
        table_(bridge_, tokens_, tasks_, blocking_) {}
  // The script exits with 0 at once, so open_url and open_discord report success without a
  // browser.
  void SetUp() override { zptest::writeFile(dir_.file("xdg-open"), "#!/bin/sh\nexit 0\n", true); }
  ~CommandTableTest() override {
    // Ends the engine first, then waits for the openers, so that no child of this test is counted
    // by a later check for an empty child list.
    bridge_.exit_cleanup();
    zptest::pollWithSleepsUntil([] { return zptest::childrenOfThisProcess().empty(); });  // openers reaped
  }

  // Dispatches one call and waits for its answer.
  void call(const std::string& name, const std::string& args, Answer& answer) {
    table_.dispatch(name, args, answer.responder());
    answer.dispatchReturned();
    ASSERT_TRUE(answer.wait()) << name;
  }

  zptest::TempDir dir_;
  zptest::ScopedEnv config_env_;
  // An audio server that is not there.
  zptest::ScopedEnv server_env_;
  zptest::ScopedEnv path_env_;  // finds the silent stand-in opener first
  // Members are destroyed from the bottom up: the table first, then the pools, and only then the
  // token store, the bridge and the slot that their tasks work on.
  EngineSlot slot_;
  EngineBridge bridge_;
  GatedTokenStore tokens_;
  WorkerPool tasks_{4};
  WorkerPool blocking_{2};
  CommandTable table_;
};

struct Row {
  const char* name;
  const char* args;
  bool ok;
  std::string text;
};

TEST_F(CommandTableTest, ArgumentsAreCheckedByKeyAndTypeBeforeAnythingRuns) {
  // Names and keys have to match exactly, including case and blanks, and types are not converted:
  // "true" and 1 are no booleans. The argument check comes before the engine is looked at, so
  // engine_set_voice without id complains about the argument although no engine runs.
  const Row rows[] = {
      {"engine_set_voice", "{}", false, "Befehl engine_set_voice: Argument id fehlt"},
      {"engine_set_voice", R"({"id":5})", false, "Befehl engine_set_voice: Argument id ist kein Text"},
      {"engine_raw", R"({"JSON":"x"})", false, "Befehl engine_raw: Argument json fehlt"},
      {"engine_raw", R"({"json":{"cmd":"status"}})", false, "Befehl engine_raw: Argument json ist kein Text"},
      {"find_process", "{}", false, "Befehl find_process: Argument name fehlt"},
      {"find_process", R"({"name":["a"]})", false, "Befehl find_process: Argument name ist kein Text"},
      {"open_url", "{}", false, "Befehl open_url: Argument url fehlt"},
      {"open_url", R"({"url":null})", false, "Befehl open_url: Argument url ist kein Text"},
      {"set_autostart", "{}", false, "Befehl set_autostart: Argument on fehlt"},
      {"set_autostart", R"({"on":"true"})", false, "Befehl set_autostart: Argument on ist kein Wahrheitswert"},
      {"set_autostart", R"({"on":1})", false, "Befehl set_autostart: Argument on ist kein Wahrheitswert"},
      {"token_set", "{}", false, "Befehl token_set: Argument token fehlt"},
      {"token_set", R"({"token":42})", false, "Befehl token_set: Argument token ist kein Text"},
      {"engine_spawn", "[1]", false, "Befehl engine_spawn: Argumente sind kein JSON-Objekt"},
      {"engine_start", "{", false, "Befehl engine_start: Argumente sind kein JSON-Objekt"},
      {"Engine_Spawn", "{}", false, "Command Engine_Spawn not found"},
      {"engine_spawn ", "{}", false, "Command engine_spawn  not found"},
      {"", "{}", false, "Command  not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.args);
    Answer answer;
    call(row.name, row.args, answer);
    EXPECT_EQ(answer.ok(), row.ok);
    EXPECT_EQ(answer.text(), row.text);
  }
  EXPECT_TRUE(zptest::childrenOfThisProcess().empty()) << "no engine started by a refused call";
  EXPECT_FALSE(std::filesystem::exists(dir_.file("config/autostart"))) << "no autostart change by a refused call";
}

TEST_F(CommandTableTest, EachCommandAnswersItsValueAsJson) {
  // The rows share one table and depend on their order: engine commands fail until engine_spawn,
  // and token_get follows token_set and token_clear. Empty text and null pass as arguments for
  // commands that need none. The spawned fake engine echoes the line it receives, so the expected
  // text shows the request itself: the id a"b goes out as ab. Successful values are JSON, hence
  // the inner escapes, while errors are plain text.
  const Row rows[] = {
      {"engine_stop", "{}", true, R"("{\"ok\":true}")"},
      {"engine_get_level", "", false, "Engine läuft nicht"},
      {"engine_get_latency", "null", false, "Engine läuft nicht"},
      {"engine_spawn", "{}", true, R"("{\"ok\":true,\"started\":false}")"},
      {"engine_start", R"({"unused":1})", true, R"("{\"cmd\":\"start\"}")"},
      {"engine_set_voice", R"({"id":"a\"b"})", true, R"("{\"cmd\":\"set_voice\",\"id\":\"ab\"}")"},
      {"engine_get_level", "{}", true, R"("{\"cmd\":\"get_level\"}")"},
      {"engine_get_latency", "{}", true, R"("{\"cmd\":\"get_latency\"}")"},
      {"engine_raw", R"({"json":"Stimme \u00e4"})", true, "\"Stimme \xc3\xa4\""},
      {"engine_stop", "{}", true, R"("{\"cmd\":\"stop\"}")"},
      {"find_process", R"({"name":"shell_command_table_test"})", true, "true"},
      {"find_process", R"({"name":"kein programm"})", false, "Ungültiger Prozessname"},
      {"open_url", R"({"url":"ftp://example.org"})", false, "Nur http(s)-URLs erlaubt"},
      {"open_url", R"({"url":"https://example.org/konto"})", true, "null"},
      {"open_discord", "{}", true, "null"},
      {"set_autostart", R"({"on":true})", true, "null"},
      {"set_autostart", R"({"on":false})", true, "null"},
      {"token_get", "{}", true, "null"},
      {"token_set", R"({"token":"geheim \"1\""})", true, "null"},
      {"token_get", "{}", true, R"("geheim \"1\"")"},
      {"token_clear", "{}", true, "null"},
      {"token_get", "{}", true, "null"},
      {"setup_cable", "{}", false, "Kein Audio-Server erreichbar: Connection refused"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.args);
    Answer answer;
    call(row.name, row.args, answer);
    EXPECT_EQ(answer.ok(), row.ok);
    EXPECT_EQ(answer.text(), row.text);
    EXPECT_EQ(answer.count(), 1);
  }
}

// Task commands are held back by the slot lock or the token store's gate, so an answer before the dispatch returned
// could only come from a handler that waited for the task.
TEST_F(CommandTableTest, MainThreadCommandsAnswerBeforeReturningAndTaskCommandsAfter) {
  struct Case {
    const char* name;
    const char* args;
    bool main_thread;
  };
  const Case cases[] = {
      {"engine_spawn", "{}", true},
      {"find_process", R"({"name":"init"})", true},
      {"open_url", R"({"url":"mailto:x"})", true},
      {"open_discord", "{}", true},
      {"set_autostart", R"({"on":false})", true},
      {"engine_start", "{}", false},
      {"engine_set_voice", R"({"id":"x"})", false},
      {"engine_get_level", "{}", false},
      {"engine_get_latency", "{}", false},
      {"engine_stop", "{}", false},
      {"engine_raw", R"({"json":"x"})", false},
      {"token_set", R"({"token":"t"})", false},
      {"token_get", "{}", false},
      {"token_clear", "{}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer;
    // These handlers run inside dispatch; with the locks held here, one that needs the slot would
    // wait for its own thread.
    if (c.main_thread) {
      table_.dispatch(c.name, c.args, answer.responder());
      answer.dispatchReturned();
    } else {
      // Both locks are held past dispatchReturned and released at the end of this block, before
      // the wait, since the task cannot finish until then.
      std::lock_guard hold_tokens(tokens_.gate);
      SlotLock hold_engine(slot_);
      table_.dispatch(c.name, c.args, answer.responder());
      answer.dispatchReturned();
    }
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(answer.beforeReturn(), c.main_thread);
  }
}

}  // namespace
}  // namespace zp::shell

namespace zp::shell {
namespace {

// The table the window uses: the build tree's engine program as fallback, the exit clean-up on the same slot.
TEST(ProcessCommandTable, StartsTheBuiltEngineAndEndsItAtExit) {
  Answer spawn;
  dispatch_command("engine_spawn", "{}", spawn.responder());
  ASSERT_TRUE(spawn.wait());
  ASSERT_TRUE(spawn.ok()) << spawn.text();
  Answer raw;
  dispatch_command("engine_raw", R"({"json":"{\"cmd\":\"nope\"}"})", raw.responder());
  ASSERT_TRUE(raw.wait());
  EXPECT_TRUE(raw.ok());
  // The engine's JSON reply is itself wrapped in a JSON string, so its quotes are escaped: the
  // literal stands for the characters ok\":false.
  EXPECT_NE(raw.text().find("ok\\\":false"), std::string::npos) << raw.text();
  EXPECT_EQ(zptest::childrenOfThisProcess().size(), 1u);
  // The child has to be ended and reaped when this returns, because the next check does not poll.
  exit_cleanup();
  EXPECT_TRUE(zptest::childrenOfThisProcess().empty());
  Answer level;
  dispatch_command("engine_get_level", "{}", level.responder());
  ASSERT_TRUE(level.wait());
  EXPECT_EQ(level.text(), "Engine läuft nicht");
}

}  // namespace
}  // namespace zp::shell
