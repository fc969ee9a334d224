// The product's page in the real shell window, every screen of the screen tour in turn: each step is reached and
// pictured under the build tree, and no native control is drawn as a light widget on the dark page.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/window/live_window.h"
#include "support/child_process.h"

// Last: the X11 headers define names that clash with the test framework's.
#include <gdk/gdkx.h>

const zp::context::PageContext& zp::context::windowFixturePage() {
  return zp::context::packedPage();
}

namespace {

using nlohmann::json;

std::string deviceList(const std::vector<std::string>& names) {
  json list = json::array();
  for (size_t i = 0; i < names.size(); ++i) list.push_back({{"id", std::to_string(i)}, {"name", names[i]}});
  list[0]["default"] = true;
  return list.dump();
}

// The engine's answer to a voice name when no model file is installed: only its effect presets load.
std::string setVoiceReply(const std::string& id) {
  static const std::vector<std::string> presets = {"original", "roboter", "daemon", "tief",  "chipmunk",
                                                   "yuki",     "lena",    "funk",   "radio", "studio",
                                                   "asmr",     "alien",   "cyborg", "echo"};
  if (std::find(presets.begin(), presets.end(), id) != presets.end()) return json({{"ok", true}, {"voice", id}}).dump();
  return json({{"ok", false}, {"error", "unbekannte Stimme: " + id + " (weder RVC-Modell noch DSP-Preset)"}}).dump();
}

// An engine that is ready but not started, knows two devices of each kind, so the device lists have entries, has no
// model files and cannot start its audio (no audio server for it); no other program runs.
zp::window::CommandHandler standInEngine() {
  return [](const std::string& name, const std::string& argsJson, zp::window::CommandResponder respond) {
    // The engine commands answer with the engine's reply line as a text.
    const auto reply = [&](const std::string& line) { respond(true, json(line).dump()); };
    if (name == "engine_spawn") return reply(R"({"ok":true,"started":false})");
    if (name == "engine_set_voice") return reply(setVoiceReply(json::parse(argsJson).value("id", "")));
    if (name == "engine_start")
      return reply(R"({"ok":false,"error":"Capture: Verbindung zum Audio-Server fehlgeschlagen: Connection refused"})");
    if (name == "engine_get_level") return reply(R"({"ok":true,"level":0.0,"db":-120.0})");
    if (name == "engine_get_latency")
      return reply(R"({"ok":true,"latencyMs":18.0,"procUsPerBlock":300,"underruns":0})");
    if (name == "engine_stop") return reply(R"({"ok":true})");
    if (name == "find_process") return respond(true, "false");
    if (name == "engine_raw") {
      const json request = json::parse(json::parse(argsJson).value("json", "{}"));
      if (request.value("cmd", "") == "set_voice") return reply(setVoiceReply(request.value("id", "")));
      if (request.value("cmd", "") != "list_devices") return reply(R"({"ok":true})");
      return reply(R"({"ok":true,"inputs":)" + deviceList({"Eingebautes Mikrofon Analog-Stereo", "USB-Headset Mono"}) +
                   R"(,"outputs":)" + deviceList({"Eingebaute Lautsprecher Analog-Stereo", "Virtuelles Kabel"}) +
                   R"(,"cable":false})");
    }
    respond(false, "Command " + name + " not found");
  };
}

json readTour() {
  std::ifstream file(ZP_SCREEN_TOUR);
  return json::parse(file);
}

// The window size this run's screen gives ("1202x676"), from ZP_WINDOW_SIZE.
std::string windowSize() {
  const char* size = std::getenv("ZP_WINDOW_SIZE");
  return size ? size : "";
}

// The longest row of near-white pixels in a picture: a light native widget on the dark page.
struct LightRun {
  int length = 0, x = 0, y = 0;
};
LightRun longestLightRun(const std::string& path) {
  LightRun best;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!picture) return {-1, 0, 0};
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y) {
    int run = 0;
    for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      run = (p[0] >= 0xd8 && p[1] >= 0xd8 && p[2] >= 0xd8) ? run + 1 : 0;
      if (run > best.length) best = {run, x - run + 1, y};
    }
  }
  g_object_unref(picture);
  return best;
}

// WebKitGTK's open list of a select, a popup window of this process; null while none is on screen.
GtkWidget* shownPopup() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* popup = nullptr;
  for (GList* at = windows; at; at = at->next) {
    GtkWidget* window = GTK_WIDGET(at->data);
    if (gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(window))
      popup = window;
  }
  g_list_free(windows);
  return popup;
}

// Waits until `popup` has painted itself once more and the X server has it.
bool paintedAgain(GtkWidget* popup) {
  int paints = 0;
  const gulong handler = g_signal_connect_after(popup, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, int* count) {
                                                  ++*count;
                                                  return FALSE;
                                                }),
                                                &paints);
  gtk_widget_queue_draw(popup);
  const bool painted = zptest::spinGtkUntil([&] { return paints > 0; });
  g_signal_handler_disconnect(popup, handler);
  gdk_display_sync(gtk_widget_get_display(popup));
  return painted;
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return zptest::runProgram(argv) == 0;
}

class ScreenTour : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_ = new zptest::LiveWindow(standInEngine());
    zp::window::sizeAndCentre(window_->shell().gtkWindow());
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  static std::string picturePath(const std::string& step) {
    return std::string(ZP_SCREENSHOT_DIR) + "/screens/" + windowSize() + "/" + step + ".png";
  }

  // Presses the control `selector` names with the real pointer and holds the button down (a release over the list
  // that opens would choose an entry); false when the control is not on screen.
  static bool pressForReal(const std::string& selector) {
    const std::string box =
        window_->eval("const r = document.querySelector(" + json(selector).dump() +
                      ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
    if (box.rfind("ERROR", 0) == 0) return false;
    const json centre = json::parse(box);
    const zptest::WindowGeometry at = zptest::xGeometry(window_->xid());
    return xdotool({"mousemove", std::to_string(at.x + centre[0].get<int>()),
                    std::to_string(at.y + centre[1].get<int>()), "mousedown", "1"});
  }

  // Walks the tour once, picturing every step into pictures_; a test that looks at the pictures walks it itself when
  // it runs alone.
  static void pictureEveryStep() {
    toured_ = true;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(windowSize().c_str(), "%dx%d", &width, &height), 2) << "ZP_WINDOW_SIZE not set";
    const std::string viewport = json::array({width, height}).dump();
    ASSERT_TRUE(zptest::spinGtkUntil([&] {
      const zptest::WindowGeometry at = zptest::xGeometry(window_->xid());
      return at.width == width && at.height == height && window_->eval("return [innerWidth, innerHeight];") == viewport;
    }));
    std::filesystem::create_directories(std::filesystem::path(picturePath("x")).parent_path());

    const json tour = readTour();
    const std::string prelude = tour["prelude"];
    for (const json& step : tour["steps"]) {
      const std::string name = step["name"];
      SCOPED_TRACE(name);
      const gint64 started = g_get_monotonic_time();
      const std::string done = window_->eval(prelude + step.value("body", "return true;"));
      ASSERT_EQ(done, "true") << name;
      if (step.contains("until")) {
        std::string last;
        ASSERT_TRUE(zptest::spinGtkUntil(
            [&] { return (last = window_->eval(prelude + step["until"].get<std::string>())) == "true"; }, 60000))
            << name << ": " << last;
      }
      const std::string path = picturePath(name);
      if (step.contains("open")) {
        ASSERT_TRUE(pressForReal(step["open"])) << name;
        GtkWidget* popup = nullptr;
        ASSERT_TRUE(zptest::spinGtkUntil([&] { return (popup = shownPopup()) != nullptr; }))
            << name << ": no list opened";
        ASSERT_TRUE(paintedAgain(popup)) << name;
        // The open list is a window of its own, so the picture is of the whole screen.
        EXPECT_EQ(zptest::runProgram({"import", "-window", "root", path}), 0) << name;
        xdotool({"key", "Escape"});
        xdotool({"mouseup", "1"});
      } else {
        EXPECT_GT(window_->screenshot(path), 0.02) << path;
      }
      pictures_[name] = path;
      std::printf("picture %s (%.1f s)\n", path.c_str(), (g_get_monotonic_time() - started) / 1e6);
    }
    EXPECT_EQ(window_->eval("return window.__errors;"), "[]");
  }

  static zptest::LiveWindow* window_;
  static std::map<std::string, std::string> pictures_;
  static bool toured_;
};
zptest::LiveWindow* ScreenTour::window_ = nullptr;
std::map<std::string, std::string> ScreenTour::pictures_;
bool ScreenTour::toured_ = false;

TEST_F(ScreenTour, EveryStepIsReachedAndPictured) {
  pictureEveryStep();
}

// WebKitGTK draws native controls from the GTK theme unless the page styles them: a light theme puts white boxes
// on the dark settings screen.
TEST_F(ScreenTour, NoControlIsDrawnAsALightWidget) {
  if (!toured_) pictureEveryStep();
  ASSERT_FALSE(HasFatalFailure());
  for (const char* step : {"16-einstellungen-audio", "17-einstellungen-audio-liste", "01-anmeldung", "07-stimmen",
                           "09-stimmen-gerollt", "14-dialog-name"}) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(pictures_.count(step)) << "the tour did not picture " << step;
    const LightRun run = longestLightRun(pictures_[step]);
    std::printf("%s: longest near-white run %d px at (%d, %d)\n", step, run.length, run.x, run.y);
    EXPECT_GE(run.length, 0) << pictures_[step];
    EXPECT_LT(run.length, 200) << pictures_[step] << " at (" << run.x << ", " << run.y << ")";
  }
}

// Device names on Linux are long; each device list must still fit its card, and the cards the window.
TEST_F(ScreenTour, LongDeviceNamesStayInsideTheirCards) {
  const std::string overflow = window_->eval(readTour()["prelude"].get<std::string>() + R"(
    await pane('audio');
    return ['#set-input', '#set-output'].map((s) => {
      const list = $(s).getBoundingClientRect();
      const card = $(s).closest('.set-device').getBoundingClientRect();
      return Math.round(Math.max(list.right - card.right, card.right - innerWidth));
    });)");
  ASSERT_EQ(overflow.rfind("[", 0), 0u) << overflow;
  const json past = json::parse(overflow);
  EXPECT_LE(past[0].get<int>(), 0) << "the input list reaches past its card or the window by " << past[0] << " px";
  EXPECT_LE(past[1].get<int>(), 0) << "the output list reaches past its card or the window by " << past[1] << " px";
}

// The Discord card's text starts beside its icon, not in the middle of the card.
TEST_F(ScreenTour, IntegrationTextStandsBesideItsIcon) {
  const std::string gap = window_->eval(readTour()["prelude"].get<std::string>() + R"(
    await pane('integrations');
    const discord = $('#set-integrations .set-card');
    const icon = discord.querySelector('.pipe-icon').getBoundingClientRect();
    const text = document.createRange();
    text.selectNodeContents(discord.querySelector('b'));
    if (!icon.width || !text.getBoundingClientRect().width) return 'the card is not on screen';
    return Math.round(text.getBoundingClientRect().left - icon.right);)");
  ASSERT_EQ(gap.find_first_not_of("-0123456789"), std::string::npos) << gap;
  EXPECT_GE(std::stoi(gap), 0) << "the text runs into its icon";
  EXPECT_LE(std::stoi(gap), 24) << "the text stands " << gap << " px away from its icon";
}

// The badge "Läuft gerade" leaves the name of a running game free.
TEST_F(ScreenTour, RunningBadgeLeavesTheGameNameFree) {
  const std::string overlaps = window_->eval(readTour()["prelude"].get<std::string>() + R"(
    await screen('profile');
    return [...document.querySelectorAll('#game-grid .game-card')].filter((c) => c.querySelector('.game-running')).map((c) => {
      const name = document.createRange();
      name.selectNodeContents(c.querySelector('.game-head b'));
      const n = name.getBoundingClientRect();
      const b = c.querySelector('.game-running').getBoundingClientRect();
      if (!n.width || !b.width) return [c.querySelector('.game-head b').textContent, 'not on screen'];
      const across = Math.min(n.right, b.right) - Math.max(n.left, b.left);
      const down = Math.min(n.bottom, b.bottom) - Math.max(n.top, b.top);
      return [c.querySelector('.game-head b').textContent, Math.round(Math.min(across, down))];
    });)");
  ASSERT_EQ(overlaps.rfind("[", 0), 0u) << overlaps;
  const json games = json::parse(overlaps);
  ASSERT_FALSE(games.empty()) << "no running game shown";
  for (const json& game : games) {
    ASSERT_TRUE(game[1].is_number()) << game;
    EXPECT_LE(game[1].get<int>(), 0) << "the badge covers " << game[1] << " px of " << game[0];
  }
}

}  // namespace
