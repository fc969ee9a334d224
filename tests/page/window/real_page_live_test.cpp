// The product's page in the real shell window: it boots to the sign-in screen without errors, its videos play only
// while shown, and a screenshot of the window is saved.
#include <gtest/gtest.h>

#include <string>

#include "app/window/live_window.h"

// The live window helper opens the page this function names; here that is the product's page from src/.
const zp::context::PageContext& zp::context::windowFixturePage() {
  return zp::context::packedPage();
}

namespace {

// A command table without commands: every call fails as the real table fails a name it does not know, so the
// page runs without an engine.
zp::window::CommandHandler noCommands() {
  return [](const std::string& name, const std::string&, zp::window::CommandResponder respond) {
    respond(false, "Command " + name + " not found");
  };
}

class RealPage : public testing::Test {
 protected:
  static void SetUpTestSuite() { window_ = new zptest::LiveWindow(noCommands()); }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  static zptest::LiveWindow* window_;
};
zptest::LiveWindow* RealPage::window_ = nullptr;

TEST_F(RealPage, BootsToTheSignInScreenWithNoErrors) {
  ASSERT_TRUE(zptest::spinGtkUntil(
      [] { return window_->eval("return !document.getElementById('login-screen').hidden;") == "true"; }));
  EXPECT_EQ(window_->eval(R"(
    return [document.body.classList.contains('in-shell'), document.getElementById('engine-badge').textContent,
            document.getElementById('app').hidden, document.getElementById('splash').classList.contains('fade')];)"),
            R"([true,"MOCK-AUDIO",true,true])");
  EXPECT_EQ(window_->eval("return window.__errors;"), "[]");
}

// Once the splash has faded it is off the page and its video stands; the first run's video, never shown, never
// played. Packaged media still play in the window (through their blob: URLs).
TEST_F(RealPage, VideosPlayOnlyWhileShown) {
  const std::string splashVideo = "const v = document.querySelector('#splash video');";
  ASSERT_TRUE(zptest::spinGtkUntil([&] {
    return window_->eval("return document.getElementById('splash').getClientRects().length === 0;") == "true";
  }));
  EXPECT_EQ(window_->eval(splashVideo + "return v.paused;"), "true");
  EXPECT_EQ(window_->eval("const v = document.querySelector('#onboarding video'); return [v.played.length, v.paused];"),
            "[0,true]");
  window_->eval(splashVideo + "v.play(); return true;");
  EXPECT_TRUE(zptest::spinGtkUntil([&] {
    return window_->eval(splashVideo + "return !v.paused && v.currentTime > 0.2;") == "true";
  })) << window_->eval(splashVideo + "return [v.readyState, v.error && v.error.code];");
}

TEST_F(RealPage, AScreenshotOfTheWindowIsSaved) {
  ASSERT_TRUE(zptest::spinGtkUntil(
      [] { return window_->eval("return !document.getElementById('login-screen').hidden;") == "true"; }));
  const std::string shot = std::string(ZP_SCREENSHOT_DIR) + "/real_page.png";
  EXPECT_GT(window_->screenshot(shot), 0.02) << shot;
}

}  // namespace
