// The product's page in the real shell window: it boots to the sign-in screen without errors, its videos play only
// while shown and may be left at any moment, and a screenshot of the window is saved.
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

// The first run's step 2, shown and left as the page's own steps do.
constexpr const char* kShowStep2 =
    "document.getElementById('onboarding').hidden = false;"
    "for (const i of [1, 2, 3]) document.getElementById('ob-' + i).hidden = i !== 2;"
    "document.dispatchEvent(new Event('visibilitychange'));";
constexpr const char* kLeaveStep2 =
    "document.getElementById('ob-2').hidden = true; document.dispatchEvent(new Event('visibilitychange'));";
constexpr const char* kFirstRunVideo = "const v = document.querySelector('#onboarding video');";

// Once the splash has faded it is off the page and its video stands. The first run's video has not played until its
// step shows; then it plays through its blob: URL, starts again at its end, and stands once the step is left.
TEST_F(RealPage, VideosPlayOnlyWhileShown) {
  const std::string video = kFirstRunVideo;
  ASSERT_TRUE(zptest::spinGtkUntil([&] {
    return window_->eval("return document.getElementById('splash').getClientRects().length === 0;") == "true";
  }));
  EXPECT_TRUE(zptest::spinGtkUntil(
      [&] { return window_->eval("return document.querySelector('#splash video').paused;") == "true"; }));
  EXPECT_EQ(window_->eval(video + "return [v.played.length, v.paused];"), "[0,true]");

  window_->eval(std::string(kShowStep2) + "return true;");
  EXPECT_TRUE(zptest::spinGtkUntil([&] {
    return window_->eval(video + "return !v.paused && v.currentTime > 0.2;") == "true";
  })) << window_->eval(video + "return [v.readyState, v.error && v.error.code];");
  EXPECT_EQ(window_->eval(video + "return v.src;"), "\"zp://localhost/assets/video/onboarding-hero.mp4\"");
  window_->eval(video + "v.currentTime = v.duration - 0.4; return true;");
  EXPECT_TRUE(zptest::spinGtkUntil([&] {
    return window_->eval(video + "return !v.paused && v.currentTime > 0.2 && v.currentTime < 2;") == "true";
  })) << window_->eval(video + "return [v.currentTime, v.paused, v.ended];");
  window_->eval(std::string(kLeaveStep2) + "return true;");
  EXPECT_TRUE(zptest::spinGtkUntil([&] { return window_->eval(video + "return v.paused;") == "true"; }));
}

// Step 2 left within a few milliseconds of showing, as a quick "Überspringen" does, again and again: the page goes
// on answering (a pause right after a play can lock WebKit's drawing without compositing for good), and the video
// stands at the end.
TEST_F(RealPage, AVideoLeftRightAfterItStartedLeavesThePageResponsive) {
  for (int round = 0; round < 12; ++round) {
    ASSERT_EQ(window_->eval(std::string(kShowStep2) + "await new Promise((r) => setTimeout(r, " +
                            std::to_string(round % 6 * 15) + "));" + kLeaveStep2 +
                            "await new Promise((r) => setTimeout(r, 50)); return true;"),
              "true")
        << "round " << round;
  }
  EXPECT_TRUE(zptest::spinGtkUntil(
      [&] { return window_->eval(std::string(kFirstRunVideo) + "return v.paused;") == "true"; }));
  EXPECT_EQ(window_->eval("return window.__errors;"), "[]");
}

TEST_F(RealPage, AScreenshotOfTheWindowIsSaved) {
  ASSERT_TRUE(zptest::spinGtkUntil(
      [] { return window_->eval("return !document.getElementById('login-screen').hidden;") == "true"; }));
  const std::string shot = std::string(ZP_SCREENSHOT_DIR) + "/real_page.png";
  EXPECT_GT(window_->screenshot(shot), 0.02) << shot;
}

}  // namespace
