// The connect guide in the real shell window with the real command table and engine, on a private PulseAudio
// server without a cable: the guide's button makes the cable and the guide then finds it. Screenshots of the guide
// before and after are saved.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/window/live_window.h"
#include "core/command_table.h"
#include "support/child_process.h"

// The live window helper opens the page this function names; here that is the product's page from src/.
const zp::context::PageContext& zp::context::windowFixturePage() {
  return zp::context::packedPage();
}

namespace {

// The process's command table, except the token store: the test has no Secret Service, and no token is needed.
zp::window::CommandHandler realCommands() {
  return [](const std::string& name, std::string args, zp::window::CommandResponder respond) {
    if (name.rfind("token_", 0) == 0) {
      respond(true, "null");
      return;
    }
    zp::shell::dispatch_command(name, std::move(args), std::move(respond));
  };
}

std::string cableLine(zptest::LiveWindow& window) {
  return window.eval("const t = document.querySelector('.modal .conn-text'); return t ? t.textContent : null;");
}

class CableGuide : public testing::Test {
 protected:
  void SetUp() override {
    char server[] = "/tmp/zp-pulse-guide-XXXXXX";
    ASSERT_NE(mkdtemp(server), nullptr);
    server_ = server;
    char config[] = "/tmp/zp-guide-config-XXXXXX";
    ASSERT_NE(mkdtemp(config), nullptr);
    config_ = config;
    ASSERT_EQ(zptest::runProgram({"bash", ZP_PULSE_SERVER_SCRIPT, "start", server_, "no-cable"}), 0);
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

TEST_F(CableGuide, TheButtonMakesTheCableAndTheGuideFindsIt) {
  zptest::LiveWindow window(realCommands());
  // Signed in and past the first run, so the page boots to the main window.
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
  ASSERT_EQ(window.eval(R"(
    document.querySelector('.nav-item[data-screen="einstellungen"]').click();
    document.querySelector('#app-table .app-row button').click();
    return document.querySelectorAll('.modal').length;)"),
            "1");
  ASSERT_TRUE(
      zptest::waitUntil([&] { return cableLine(window) == "\"Virtuelles Kabel fehlt — einmalig einrichten\""; }, 30000))
      << cableLine(window);
  // The rise of the card ends before the picture.
  ASSERT_TRUE(zptest::waitUntil([&] {
    return window.eval(
               "return document.querySelector('.modal-card').getAnimations().every(a => a.playState !== "
               "'running');") == "true";
  }));
  EXPECT_EQ(
      window.eval("const b = document.querySelector('.modal .guide-download'); return [b.hidden, b.textContent];"),
      R"([false,"Virtuelles Kabel einrichten"])");
  const std::string before = std::string(ZP_SCREENSHOT_DIR) + "/cable_guide_before.png";
  EXPECT_GT(window.screenshot(before), 0.02) << before;

  window.eval("document.querySelector('.modal .guide-download').click(); return true;");
  ASSERT_TRUE(zptest::waitUntil([&] { return cableLine(window) == "\"Virtuelles Mikrofon bereit\""; }, 30000))
      << cableLine(window);
  EXPECT_EQ(window.eval("return document.querySelector('.modal .guide-download').hidden;"), "true");
  EXPECT_EQ(window.eval("return [...document.querySelectorAll('#toasts > *')].map(t => t.textContent);"),
            R"(["Virtuelles Kabel eingerichtet"])");
  const std::string after = std::string(ZP_SCREENSHOT_DIR) + "/cable_guide_after.png";
  EXPECT_GT(window.screenshot(after), 0.02) << after;
  EXPECT_EQ(window.eval("return window.__errors;"), "[]");

  std::string sinks;
  zptest::runProgram({"pactl", "--server=unix:" + server_ + "/native", "list", "short", "sinks"}, &sinks);
  EXPECT_NE(sinks.find("\tzp_cable\t"), std::string::npos) << sinks;
  EXPECT_TRUE(std::filesystem::exists(config_ + "/pulse/default.pa"));
}

}  // namespace
