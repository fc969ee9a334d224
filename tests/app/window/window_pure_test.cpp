// The window's size rule, its resize zones, the software renderer rule and the start without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "window/gl_renderer.h"
#include "window/resize_edges.h"
#include "window/shell_message.h"
#include "window/shell_run.h"
#include "window/window_sizing.h"

namespace zp::context {
const PageContext& contextFixturePage();
}

namespace {

using zp::window::ResizeEdge;

TEST(WindowSizing, EightyEightPercentOfTheLogicalMonitorClampedAndRounded) {
  struct Case {
    int physicalWidth, physicalHeight;
    double scale;
    int width, height;
  };
  const std::vector<Case> cases = {
      {1920, 1080, 1.0, 1600, 950},  // 1689.6 × 950.4 before clamping
      {1366, 768, 1.0, 1202, 676},   // 1202.08 × 675.84
      {1280, 720, 1.0, 1126, 634},   // 1126.4 × 633.6
      {1024, 768, 1.0, 1000, 676},   // the width raised to the smallest
      {2560, 1440, 1.25, 1600, 950}, {3840, 2160, 2.0, 1600, 950},
      {2732, 1536, 2.0, 1202, 676},  // scale 2 of the 1366 × 768 case
      {800, 600, 1.0, 1000, 600},    // both raised
  };
  for (const Case& c : cases) {
    const auto size = zp::window::fittedWindowSize(c.physicalWidth, c.physicalHeight, c.scale);
    EXPECT_EQ(size.width, c.width) << c.physicalWidth << "x" << c.physicalHeight << " @" << c.scale;
    EXPECT_EQ(size.height, c.height) << c.physicalWidth << "x" << c.physicalHeight << " @" << c.scale;
  }
}

TEST(ResizeEdges, BorderZonesCornersAndTheBody) {
  constexpr int kWidth = 1200, kHeight = 700;
  struct Case {
    double x, y;
    std::optional<ResizeEdge> edge;
  };
  const std::vector<Case> cases = {
      {0, 0, ResizeEdge::kNorthWest},
      {10, 2, ResizeEdge::kNorthWest},  // corners reach further along the side
      {600, 0, ResizeEdge::kNorth},
      {600, 5, ResizeEdge::kNorth},
      {600, 6, std::nullopt},
      {1199, 0, ResizeEdge::kNorthEast},
      {0, 350, ResizeEdge::kWest},
      {1199, 350, ResizeEdge::kEast},
      {1194, 350, ResizeEdge::kEast},
      {1193, 350, std::nullopt},
      {0, 699, ResizeEdge::kSouthWest},
      {600, 699, ResizeEdge::kSouth},
      {1199, 699, ResizeEdge::kSouthEast},
      {1190, 697, ResizeEdge::kSouthEast},
      {600, 350, std::nullopt},
      {-1, 350, std::nullopt},
      {1200, 350, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zp::window::resizeEdgeAt(c.x, c.y, kWidth, kHeight, false), c.edge) << c.x << "," << c.y;
  }
  EXPECT_EQ(zp::window::resizeEdgeAt(0, 0, kWidth, kHeight, true), std::nullopt);
}

// The title bar's three 46 × 38 buttons in the top right corner: a press on their outer pixels belongs to the page,
// the zones elsewhere stay as they were.
TEST(ResizeEdges, TheTitleBarButtonsAreNoResizeZone) {
  constexpr int kWidth = 1200, kHeight = 700;
  const std::vector<zp::window::WindowRect> buttons = {{1062, 0, 46, 38}, {1108, 0, 46, 38}, {1154, 0, 46, 38}};
  struct Case {
    double x, y;
    std::optional<ResizeEdge> edge;
  };
  const std::vector<Case> cases = {
      {1199, 0, std::nullopt},   // the close button's corner pixel
      {1199, 20, std::nullopt},  // its right edge
      {1180, 0, std::nullopt},   // its top edge
      {1100, 3, std::nullopt},   // the maximise button's top edge
      {1062, 5, std::nullopt},   // the minimise button's first column
      {1061, 0, ResizeEdge::kNorth},  {1061.5, 5.5, ResizeEdge::kNorth},
      {1199, 38, ResizeEdge::kEast},  // just below the close button
      {1199, 37.9, std::nullopt},     {600, 0, ResizeEdge::kNorth},
      {0, 0, ResizeEdge::kNorthWest}, {1199, 699, ResizeEdge::kSouthEast},
      {0, 350, ResizeEdge::kWest},    {600, 350, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zp::window::resizeEdgeAt(c.x, c.y, kWidth, kHeight, false, buttons), c.edge) << c.x << "," << c.y;
  }
  EXPECT_EQ(zp::window::resizeEdgeAt(1199, 0, kWidth, kHeight, false), ResizeEdge::kNorthEast) << "without buttons";
}

// Renderer names as drivers give them: only processor rasterizers count as software, whatever else names LLVM.
TEST(GlRenderer, SoftwareRasterizersAreToldFromGraphicsChips) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa DRI swrast", true},
      {"Software Rasterizer", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"SVGA3D; build: RELEASE;  LLVM;", false},
      {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(zp::window::isSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

// The main thread parses a message's head alone; a call's argument text, also in pieces sent ahead, goes on whole.
TEST(ShellMessages, TheHeadIsReadAndTheArgumentTextPassedOnWhole) {
  struct Case {
    std::vector<std::string> messages;  // the last one is looked at
    std::string kind;                   // "" when the head is unreadable
    std::string argsJson;
  };
  const std::string big = R"({"json":")" + std::string(3000, 'x') + R"("})";
  const std::vector<Case> cases = {
      {{"{\"kind\":\"invoke\",\"cmd\":\"a\"}\n{\"id\":\"r\\n\"}"}, "invoke", "{\"id\":\"r\\n\"}"},
      {{"{\"kind\":\"invoke\",\"cmd\":\"a\"}"}, "invoke", ""},
      {{"{\"kind\":\"events\"}"}, "events", ""},
      {{"{\"kind\":\"args\",\"length\":" + std::to_string(big.size()) + "}\n" + big.substr(0, 1000),
        "{\"kind\":\"args\",\"length\":" + std::to_string(big.size()) + "}\n" + big.substr(1000, 1000),
        "{\"kind\":\"invoke\",\"cmd\":\"engine_raw\"}\n" + big.substr(2000)},
       "invoke",
       big},
      {{"{\"kind\":\"args\"}\n{\"a\":", "{\"kind\":\"invoke\",\"cmd\":\"x\"}\n1}",
        "{\"kind\":\"invoke\",\"cmd\":\"y\"}\n{}"},
       "invoke",
       "{}"},  // the pieces went with the call before
      {{"{\"kind\":\"inv", "{\"kind\":\"invoke\"}\n{}"}, "invoke", "{}"},
      {{"not json\n{}"}, "", ""},
  };
  for (const Case& c : cases) {
    zp::window::ShellMessageReader reader;
    zp::window::ShellMessage message;
    for (const std::string& text : c.messages) message = reader.read(text);
    const std::string kind = message.head.is_object() ? message.head.value("kind", "") : "";
    EXPECT_EQ(kind, c.kind) << c.messages.back().substr(0, 60);
    EXPECT_EQ(message.argsJson, c.argsJson) << c.messages.back().substr(0, 60);
  }

  zp::window::ShellMessageReader reader;
  reader.read("{\"kind\":\"args\"}\n{\"old\":1");
  reader.reset();  // a new document
  EXPECT_EQ(reader.read("{\"kind\":\"invoke\",\"cmd\":\"a\"}\n{}").argsJson, "{}");

  for (const auto& [json, object] : std::vector<std::pair<std::string, bool>>{
           {"{}", true}, {" \n{\"a\":1}", true}, {"[1]", false}, {"\"x\"", false}, {"  ", false}}) {
    EXPECT_EQ(zp::window::looksLikeJsonObject(json), object) << json;
  }
}

TEST(ShellStart, WithoutADisplayTheShellReportsAndEndsWith101) {
  zp::context::AppContext context = zp::context::buildAppContext(zp::context::contextFixturePage());
  zp::window::ShellHooks hooks;
  bool windowReady = false;
  hooks.windowReady = [&](zp::window::EventEmitter) { windowReady = true; };
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::exit(zp::window::runShell(context, hooks) + (windowReady ? 1 : 0));
      },
      testing::ExitedWithCode(101), "Fehler beim Start von Zirpomat: keine X11-Anzeige erreichbar");
}

}  // namespace
