// The product's page in the real shell window with the real command table and engine, on a private PulseAudio
// server: the engine is killed while its audio runs, and the page shows it off and says so once. A screenshot of the
// toast is saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "app/window/live_window.h"
#include "core/bridge/engine_bridge.h"
#include "core/command_table.h"
#include "support/child_process.h"

// The live window helper opens the page this function names; here that is the product's page from src/.
const zp::context::PageContext& zp::context::windowFixturePage() {
  return zp::context::packedPage();
}

namespace {

// The process's command table, except the token store: the test has no Secret Service, and no token is needed.
zp::window::CommandHandler realCommands() {
  return [](const std::string& name, const std::string& args, zp::window::CommandResponder respond) {
    if (name.rfind("token_", 0) == 0) {
      respond(true, "null");
      return;
    }
    zp::shell::dispatch_command(name, args, std::move(respond));
  };
}

// The engine's end goes to the window's emitter, as the program wires it; the window comes after the listener,
// which must be set before the page's first command.
struct EndedForwarder {
  std::mutex mutex;
  zp::window::EventEmitter emit;
};

class EngineEnded : public testing::Test {
 protected:
  void SetUp() override {
    char server[] = "/tmp/zp-pulse-ended-XXXXXX";
    ASSERT_NE(mkdtemp(server), nullptr);
    server_ = server;
    char config[] = "/tmp/zp-ended-config-XXXXXX";
    ASSERT_NE(mkdtemp(config), nullptr);
    config_ = config;
    ASSERT_EQ(zptest::runProgram({"bash", ZP_PULSE_SERVER_SCRIPT, "start", server_}), 0);
    // The engine the table starts inherits both.
    setenv("PULSE_SERVER", ("unix:" + server_ + "/native").c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    zp::shell::exit_cleanup();
    zptest::runProgram({"bash", ZP_PULSE_SERVER_SCRIPT, "stop", server_});
    unsetenv("PULSE_SERVER");
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config_);
  }
  std::string server_;
  std::string config_;
};

TEST_F(EngineEnded, AnEngineKilledWhileItsAudioRunsIsShownOffWithOneToast) {
  auto forwarder = std::make_shared<EndedForwarder>();
  zp::shell::on_engine_ended([forwarder] {
    std::lock_guard lock(forwarder->mutex);
    if (forwarder->emit) forwarder->emit("engine-ended", "null");
  });
  zptest::LiveWindow window(realCommands());
  {
    std::lock_guard lock(forwarder->mutex);
    forwarder->emit = window.shell().emitter();
  }
  // Signed in and past the first run, so the page boots to the main window; every toast is kept.
  ASSERT_EQ(window.eval(R"(
    localStorage.setItem('zp-account', JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna' }));
    localStorage.setItem('zp-onboarded', '1');
    setTimeout(() => location.reload(), 0);
    return true;)"),
            "true");
  ASSERT_TRUE(zptest::waitUntil(
      [&] {
        return window.eval("return !document.getElementById('app').hidden && !!window.ZP_ENGINE && ZP_ENGINE.live;") ==
               "true";
      },
      60000));
  window.eval(R"(
    window.__toasts = [];
    new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((n) => __toasts.push(n.textContent))))
      .observe(document.getElementById('toasts'), { childList: true });
    document.getElementById('cb-power').click();
    return true;)");
  const std::string shown = R"(
    const badge = document.getElementById('engine-badge');
    return [badge.textContent, badge.classList.contains('live'), document.getElementById('cb-power').classList.contains('on'),
            document.getElementById('cb-lat').textContent,
            document.querySelector('#stat-routing .stat-val').textContent,
            [...document.querySelectorAll('#cb-eq i')].every((bar) => bar.style.height === '15%')];)";
  // Running: the engine's latency and the cable are shown.
  ASSERT_TRUE(zptest::waitUntil(
      [&] {
        return window.eval(
                   "return /^\\d+ ms$/.test(document.getElementById('cb-lat').textContent) && "
                   "document.querySelector('#stat-routing .stat-val').textContent === '● Verbunden';") == "true";
      },
      60000))
      << window.eval(shown);
  ASSERT_EQ(window.eval("return __toasts;"), R"(["Audio-Engine läuft"])");

  const pid_t engine = zp::shell::process_bridge().slot().engine_pid();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  ASSERT_TRUE(zptest::waitUntil(
      [&] {
        return window.eval(
                   "return [...document.querySelectorAll('#toasts > *')].some((t) => t.textContent === "
                   "'Audio-Engine beendet — bitte Zirpomat neu starten');") == "true";
      },
      30000))
      << window.eval(shown);
  const std::string picture = std::string(ZP_SCREENSHOT_DIR) + "/engine_ended.png";
  EXPECT_GT(window.screenshot(picture), 0.02) << picture;

  // Off, and at rest once the meters have had a tick.
  EXPECT_TRUE(zptest::waitUntil([&] {
    return window.eval(shown) == R"(["DSP-ENGINE ● BEENDET",false,false,"—","○ Engine beendet",true])";
  })) << window.eval(shown);
  EXPECT_EQ(window.eval("return __toasts;"),
            R"(["Audio-Engine läuft","Audio-Engine beendet — bitte Zirpomat neu starten"])");
  EXPECT_EQ(window.eval("return window.__errors;"), "[]");
}

}  // namespace
