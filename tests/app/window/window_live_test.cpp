// The real window under a window manager: size and place, the page's window operations, the drag region, a
// screenshot, and the close that ends the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/window/fake_commands.h"
#include "app/window/live_window.h"
#include "support/child_process.h"

namespace {

// Checks the real window from outside, as a user and the window manager see it: xdotool moves the
// actual pointer, and the outcome is read from the X geometry, the GDK window state or counters
// kept in the page. The window manager and the page answer in their own time, so nearly every step
// ends in a spinGtkUntil poll. Each WindowOperations test gets a fresh window, already sized and
// centred, and measures changes against the geometry it reads at its start. Pointer coordinates
// are screen coordinates, so page positions have the window's origin added.
bool hasState(zptest::LiveWindow& window, GdkWindowState state) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window.shell().gtkWindow()));
  return (gdk_window_get_state(gdkWindow) & state) != 0;
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  // True only for exit status 0, so callers can assert that the input was really sent.
  return zptest::runProgram(argv) == 0;
}

// The geometry ZP_EXPECT_GEOMETRY ("WxH+X+Y") names for the runner's screen.
zptest::WindowGeometry expectedGeometry() {
  const char* text = std::getenv("ZP_EXPECT_GEOMETRY");
  zptest::WindowGeometry g;
  // A text such as 1202x676+82+46 gives width 1202, height 676, x 82 and y 46, the centred place
  // on a 1366 x 768 screen: (1366 - 1202) / 2 = 82 and (768 - 676) / 2 = 46.
  if (text) std::sscanf(text, "%dx%d+%d+%d", &g.width, &g.height, &g.x, &g.y);
  return g;
}

TEST(LiveSizing, TheWindowFitsThePrimaryMonitorAndIsCentred) {
  const zptest::WindowGeometry expected = expectedGeometry();
  ASSERT_GT(expected.width, 0) << "ZP_EXPECT_GEOMETRY not set";
  zptest::LiveWindow window(zptest::fakeCommands());
  zp::window::sizeAndCentre(window.shell().gtkWindow());
  EXPECT_TRUE(zptest::spinGtkUntil([&] { return zptest::xGeometry(window.xid()) == expected; }))
      << zptest::xGeometry(window.xid()).width << "x" << zptest::xGeometry(window.xid()).height << "+"
      << zptest::xGeometry(window.xid()).x << "+" << zptest::xGeometry(window.xid()).y;
}

// One window per test, because the tests minimise, move, resize and close it.
class WindowOperations : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<zptest::LiveWindow>(zptest::fakeCommands());
    zp::window::sizeAndCentre(window_->shell().gtkWindow());
    // The new size takes effect some time after the request, and a start geometry read too early
    // would spoil the later comparisons. The width is 88 % of a 1366 pixel wide monitor, 1202.08
    // rounded, so these tests need a screen of that logical width.
    ASSERT_TRUE(zptest::spinGtkUntil([&] { return zptest::xGeometry(window_->xid()).width == 1202; }));
  }
  std::unique_ptr<zptest::LiveWindow> window_;
};

TEST_F(WindowOperations, MinimiseAndToggleMaximiseActOnTheWindow) {
  // The null answer tells only that the operation was accepted. The state is awaited after each
  // call, so that the second toggle starts from a window that is really maximised.
  EXPECT_EQ(window_->eval("return await __ZP_SHELL__.window.getCurrent().toggleMaximize();"), "null");
  EXPECT_TRUE(zptest::spinGtkUntil([&] { return hasState(*window_, GDK_WINDOW_STATE_MAXIMIZED); }));
  EXPECT_EQ(window_->eval("return await __ZP_SHELL__.window.getCurrent().toggleMaximize();"), "null");
  EXPECT_TRUE(zptest::spinGtkUntil([&] { return !hasState(*window_, GDK_WINDOW_STATE_MAXIMIZED); }));
  EXPECT_EQ(window_->eval("return await __ZP_SHELL__.window.getCurrent().minimize();"), "null");
  EXPECT_TRUE(zptest::spinGtkUntil([&] { return hasState(*window_, GDK_WINDOW_STATE_ICONIFIED); }));
}

TEST_F(WindowOperations, CloseEndsTheWindow) {
  // Closed after this script has answered: an answer racing the web view's end would be lost.
  EXPECT_EQ(window_->eval("setTimeout(() => __ZP_SHELL__.window.getCurrent().close(), 50); return true;"), "true");
  EXPECT_TRUE(zptest::spinGtkUntil([&] { return window_->closed(); }));
}

// The bar's own empty area, right of its label and left of its button, in screen coordinates.
std::pair<int, int> barPoint(const zptest::WindowGeometry& window) {
  // For a 1202 pixel wide window at 82,46 this is 683,70. The 24 pixels down keep the point clear
  // of the resize zone along the top edge.
  return {window.x + window.width / 2, window.y + 24};
}

TEST_F(WindowOperations, ADragOnTheDragRegionMovesTheWindow) {
  const zptest::WindowGeometry start = zptest::xGeometry(window_->xid());
  // Plain variables, not a structured binding: the lambda below captures them, which clang 14 refuses for bindings.
  const std::pair<int, int> point = barPoint(start);
  const int x = point.first;
  const int y = point.second;
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}));
  int step = 0;
  // The press has to pass through the page before the window starts to move, so the pointer is
  // moved on at each poll instead of once. It goes 10 right and 5 down per step and stops after 30
  // steps, at 300 and 150 pixels.
  const bool moved = zptest::spinGtkUntil([&] {
    step = std::min(step + 1, 30);
    xdotool({"mousemove", std::to_string(x + 10 * step), std::to_string(y + 5 * step)});
    const zptest::WindowGeometry now = zptest::xGeometry(window_->xid());
    return now.x > start.x + 20 && now.y > start.y + 10;
  });
  // Released before the result is checked, and whatever it is: a button left down would upset the
  // tests that follow.
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(moved);
}

TEST_F(WindowOperations, ADoubleClickOnTheDragRegionReachesThePageAndLeavesTheWindowInPlace) {
  const zptest::WindowGeometry start = zptest::xGeometry(window_->xid());
  const auto [x, y] = barPoint(start);
  ASSERT_TRUE(
      xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "--delay", "60", "1"}));
  EXPECT_TRUE(zptest::spinGtkUntil([&] { return window_->eval("return probe.barDoubleClicks;") == "1"; }));
  // The double click must neither drag nor maximise the window by itself; what to do with it is
  // left to the page.
  EXPECT_EQ(zptest::xGeometry(window_->xid()), start);
}

TEST_F(WindowOperations, APressOnAChildOfTheDragRegionDoesNotMoveTheWindow) {
  const zptest::WindowGeometry start = zptest::xGeometry(window_->xid());
  // Gives a point inside the label, 10 pixels from its left edge and halfway down, in page
  // coordinates. The pair comes back as a JSON string, which is why the sscanf pattern below
  // begins with a quote.
  const std::string point = window_->eval(R"(
    window.pressed = 0;
    document.addEventListener('mouseup', () => { pressed += 1; });
    const label = document.getElementById('bar-label');
    const r = label.getBoundingClientRect();
    return Math.round(r.left + 10) + ' ' + Math.round(r.top + r.height / 2);)");
  int px = 0, py = 0;
  ASSERT_EQ(std::sscanf(point.c_str(), "\"%d %d\"", &px, &py), 2);
  // Adding the window's origin is right only while the page begins at the window's top left corner
  // and one CSS pixel is one screen pixel.
  const int x = start.x + px, y = start.y + py;
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}));
  for (int step = 1; step <= 8; ++step) {
    xdotool({"mousemove", std::to_string(x + 10 * step), std::to_string(y + 4 * step)});
  }
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  // The page sees the release only when no move took the pointer.
  EXPECT_TRUE(zptest::spinGtkUntil([&] { return window_->eval("return pressed;") == "1"; }));
  EXPECT_EQ(zptest::xGeometry(window_->xid()), start);
}

// The bar's button moved into the top right corner, as the product's close button sits: a click on its outermost
// pixel reaches the page instead of starting a resize, and the right edge below it still resizes the window.
TEST_F(WindowOperations, TheResizeZonesLeaveTheBarsButtonsToThePage) {
  ASSERT_EQ(window_->eval(R"(
    const button = document.getElementById('bar-button');
    button.style.cssText = 'position: fixed; top: 0; right: 0; width: 46px; height: 38px; margin: 0';
    window.buttonClicks = 0;
    button.addEventListener('click', () => { buttonClicks += 1; });
    return true;)"),
            "true");
  const zptest::WindowGeometry start = zptest::xGeometry(window_->xid());
  // The last pixel column inside the window: at x 82 and width 1202 it is 1283, while 1284 is
  // already outside.
  const int right = start.x + start.width - 1;
  // The window learns of the button's new place from the page, so the corner counts as a resize
  // edge until that news arrives. Clicking earlier would start a resize.
  ASSERT_TRUE(zptest::spinGtkUntil([&] { return !window_->shell().edgeUnder(right, start.y); }))
      << "the page's button never reached the window";
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(right), std::to_string(start.y), "click", "1"}));
  EXPECT_TRUE(zptest::spinGtkUntil([&] { return window_->eval("return buttonClicks;") == "1"; }));
  EXPECT_EQ(zptest::xGeometry(window_->xid()), start);

  // Half the height lies far below the 38 pixel high button and away from the corners, so only the
  // right edge can answer here.
  const int y = start.y + start.height / 2;
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(right), std::to_string(y), "mousedown", "1"}));
  int step = 0;
  // Pulls the edge inwards by 5 pixels per poll, at most 150, until the window is more than 20
  // pixels narrower.
  const bool resized = zptest::spinGtkUntil([&] {
    step = std::min(step + 1, 30);
    xdotool({"mousemove", std::to_string(right - 5 * step), std::to_string(y)});
    return zptest::xGeometry(window_->xid()).width < start.width - 20;
  });
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(resized);
}

TEST_F(WindowOperations, AScreenshotOfTheWindowShowsThePage) {
  // A clip that has advanced shows that the page is loaded and running before the picture is
  // taken.
  ASSERT_TRUE(zptest::spinGtkUntil([&] {
    return window_->eval("const v = document.getElementById('clip'); return v.currentTime > 0.2;") == "true";
  }));
  const std::string shot = std::string(ZP_SCREENSHOT_DIR) + "/window.png";
  ASSERT_EQ(zptest::runProgram({"import", "-window", std::to_string(window_->xid()), shot}), 0);
  std::string deviation;
  ASSERT_EQ(zptest::runProgram({"convert", shot, "-format", "%[fx:standard_deviation]", "info:"}, &deviation), 0);
  // The deviation runs on a scale where full brightness is 1. A window of a single colour gives 0,
  // and so does output that atof cannot read, so both fail.
  EXPECT_GT(std::atof(deviation.c_str()), 0.05) << shot;
}

}  // namespace
