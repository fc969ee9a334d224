// The product's page in the real shell window with the real command table and engine, on a private PulseAudio
// server: the engine is killed while its audio runs, and the page shows it off and says so once. A screenshot of the
// toast is saved.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/bridge/engine_bridge.h"
#include "core/command_table.h"
#include "page/window/real_engine_window.h"

// The live window helper opens the page this function names; here that is the product's page from src/.
const zp::context::PageContext& zp::context::windowFixturePage() {
  return zp::context::packedPage();
}

namespace {

// The engine's end goes to the window's emitter, as the program wires it; the window comes after the listener,
// which must be set before the page's first command.
struct EndedForwarder {
  std::mutex mutex;
  zp::window::EventEmitter emit;
};

class EngineEnded : public zptest::RealEngineWindowTest {
 protected:
  void SetUp() override { startServer({}); }
};

TEST_F(EngineEnded, AnEngineKilledWhileItsAudioRunsIsShownOffWithOneToast) {
  auto forwarder = std::make_shared<EndedForwarder>();
  zp::shell::on_engine_ended([forwarder] {
    std::lock_guard lock(forwarder->mutex);
    if (forwarder->emit) forwarder->emit("engine-ended", "null");
  });
  zptest::LiveWindow window(zptest::realCommands());
  {
    std::lock_guard lock(forwarder->mutex);
    forwarder->emit = window.shell().emitter();
  }
  ASSERT_TRUE(zptest::openMainWithLiveEngine(window));
  // Every toast is kept.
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
  ASSERT_TRUE(zptest::spinGtkUntil(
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
  ASSERT_TRUE(zptest::spinGtkUntil(
      [&] {
        return window.eval(
                   "return [...document.querySelectorAll('#toasts > *')].some((t) => t.textContent === "
                   "'Audio-Engine beendet — bitte Zirpomat neu starten');") == "true";
      },
      30000))
      << window.eval(shown);

  // Off, and at rest once the meters have had a tick.
  EXPECT_TRUE(zptest::spinGtkUntil([&] {
    return window.eval(shown) == R"(["DSP-ENGINE ● BEENDET",false,false,"—","○ Engine beendet",true])";
  })) << window.eval(shown);
  // The picture shows the toast once it has faded in.
  EXPECT_TRUE(zptest::spinGtkUntil([&] {
    return window.eval("return [...document.querySelectorAll('#toasts > *')].some((t) => t.textContent === "
                       "'Audio-Engine beendet — bitte Zirpomat neu starten' && getComputedStyle(t).opacity === '1');") ==
           "true";
  }));
  const std::string picture = std::string(ZP_SCREENSHOT_DIR) + "/engine_ended.png";
  EXPECT_GT(window.screenshot(picture), 0.02) << picture;
  EXPECT_EQ(window.eval("return __toasts;"),
            R"(["Audio-Engine läuft","Audio-Engine beendet — bitte Zirpomat neu starten"])");
  EXPECT_EQ(window.eval("return window.__errors;"), "[]");
}

}  // namespace
