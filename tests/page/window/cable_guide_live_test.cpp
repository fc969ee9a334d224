// The connect guide in the real shell window with the real command table and engine, on a private PulseAudio
// server without a cable: the guide's button makes the cable and the guide then finds it. Screenshots of the guide
// before and after are saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "page/window/real_engine_window.h"
#include "support/child_process.h"

// The live window helper opens the page this function names; here that is the product's page from src/.
const zp::context::PageContext& zp::context::windowFixturePage() {
  return zp::context::packedPage();
}

namespace {

std::string cableLine(zptest::LiveWindow& window) {
  return window.eval("const t = document.querySelector('.modal .conn-text'); return t ? t.textContent : null;");
}

class CableGuide : public zptest::RealEngineWindowTest {
 protected:
  void SetUp() override { startServer({"no-cable"}); }
};

TEST_F(CableGuide, TheButtonMakesTheCableAndTheGuideFindsIt) {
  zptest::LiveWindow window(zptest::realCommands());
  ASSERT_TRUE(zptest::openMainWithLiveEngine(window));
  ASSERT_EQ(window.eval(R"(
    document.querySelector('.nav-item[data-screen="einstellungen"]').click();
    document.querySelector('#app-table .app-row button').click();
    return document.querySelectorAll('.modal').length;)"),
            "1");
  ASSERT_TRUE(zptest::spinGtkUntil(
      [&] { return cableLine(window) == "\"Virtuelles Kabel fehlt — einmalig einrichten\""; }, 30000))
      << cableLine(window);
  // The rise of the card ends before the picture.
  ASSERT_TRUE(zptest::spinGtkUntil([&] {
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
  ASSERT_TRUE(zptest::spinGtkUntil([&] { return cableLine(window) == "\"Virtuelles Mikrofon bereit\""; }, 30000))
      << cableLine(window);
  EXPECT_EQ(window.eval("return document.querySelector('.modal .guide-download').hidden;"), "true");
  EXPECT_EQ(window.eval("return [...document.querySelectorAll('#toasts > *')].map(t => t.textContent);"),
            R"(["Virtuelles Kabel eingerichtet"])");
  const std::string after = std::string(ZP_SCREENSHOT_DIR) + "/cable_guide_after.png";
  EXPECT_GT(window.screenshot(after), 0.02) << after;
  EXPECT_EQ(window.eval("return window.__errors;"), "[]");

  std::string sinks;
  zptest::runProgram({"pactl", "--server=" + server_->address(), "list", "short", "sinks"}, &sinks);
  EXPECT_NE(sinks.find("\tzp_cable\t"), std::string::npos) << sinks;
  EXPECT_TRUE(std::filesystem::exists(config_->file("pulse/default.pa")));
}

}  // namespace
