// How fast the real window answers: the time from a click on a navigation entry to its screen drawn with its
// pictures, and from the key F1 to the airhorn's start in the virtual cable. The product's page and command table,
// the real engine on the private PulseAudio server named by PULSE_SERVER, on the X display named by DISPLAY
// (bench/window_response.sh sets both up). Prints the figures; asserts nothing.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/window/live_window.h"
#include "core/command_table.h"
#include "core/hotkey_thread.h"
#include "support/child_process.h"
#include "support/pulse_test_server.h"

const zp::context::PageContext& zp::context::windowFixturePage() {
  return zp::context::packedPage();
}

namespace {

using nlohmann::json;

constexpr int kRounds = 5;
constexpr int kPresses = 8;
const std::vector<std::string> kScreens = {"stimmen", "soundboard", "voicelab", "profile", "einstellungen", "home"};

// In the page: every click on a navigation entry is timed from the click's handling to the second frame after the
// pictures of its screen that lie in the view have been decoded; each result lands in window.__probeSwitches.
constexpr const char* kSwitchTimer = R"(
  window.__probeSwitches = [];
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  document.getElementById('nav').addEventListener('click', async (event) => {
    const button = event.target.closest('.nav-item');
    if (!button) return;
    const started = performance.now();
    await new Promise((r) => setTimeout(r, 0));  // after the page's own handler has switched the screen
    const screen = document.getElementById('screen-' + button.dataset.screen);
    const pictures = [...screen.querySelectorAll('img')].filter((img) => {
      const box = img.getBoundingClientRect();
      return box.width > 0 && box.bottom > 0 && box.top < innerHeight && box.right > 0 && box.left < innerWidth;
    });
    const decoded = Promise.all(pictures.map((img) => img.decode().catch(() => {})));
    await Promise.race([decoded, new Promise((r) => setTimeout(r, 5000))]);
    await frame();
    await frame();
    window.__probeSwitches.push({ screen: button.dataset.screen, ms: performance.now() - started, pictures: pictures.length });
  }, true);
  return true;)";

// In the page: the hotkey's arrival and the soundboard's engine commands after it, timed (window.__probeKeys).
constexpr const char* kKeyTimer = R"(
  window.__probeKeys = [];
  let current = null;
  window.__ZP_SHELL__.event.listen('sb-hotkey', () => {
    current = { at: performance.now(), commands: [] };
    window.__probeKeys.push(current);
  });
  const engine = window.ZP_ENGINE;
  const send = engine.cmd;
  engine.cmd = function (command) {
    const soundboard = command.cmd === 'status' || command.cmd === 'sb_play';
    const entry = current && soundboard && { cmd: command.cmd, sent: performance.now() - current.at };
    if (entry) current.commands.push(entry);
    return send.call(engine, command).then((reply) => {
      if (entry) entry.answered = performance.now() - current.at;
      return reply;
    });
  };
  return true;)";

double nowMs() {
  return static_cast<double>(g_get_monotonic_time()) / 1000.0;
}

// Runs the main loop for a moment; the hotkey's event and the page's calls go through it.
void spinOnce() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// First sample (per channel) where a 5 ms window of the first channel gets loud, or -1.
long onsetFrame(const std::vector<float>& interleaved) {
  const std::size_t window = zptest::kTestRate / 200;
  const std::size_t frames = interleaved.size() / zptest::kTestChannels;
  for (std::size_t at = 0; at + window <= frames; at += window) {
    double sum = 0.0;
    for (std::size_t i = at; i < at + window; ++i) {
      const double s = interleaved[i * zptest::kTestChannels];
      sum += s * s;
    }
    if (std::sqrt(sum / static_cast<double>(window)) > 0.02) return static_cast<long>(at);
  }
  return -1;
}

// Milliseconds from `trigger` (called at time zero) to the moment the recording of the cable first holds a loud
// window, or -1 after 10 s.
template <typename Trigger>
double untilHeard(Trigger trigger) {
  zptest::Recording cable("zp_cable.monitor");
  if (!cable.waitForData()) return -1;
  const double started = nowMs();
  trigger();
  while (nowMs() - started < 10000) {
    spinOnce();
    if (onsetFrame(cable.samplesSoFar()) >= 0) return nowMs() - started;
  }
  return -1;
}

struct Figures {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  std::string first() const {
    char line[16];
    std::snprintf(line, sizeof line, "%6.0f", values.empty() ? -1.0 : values.front());
    return line;
  }
  std::string text() const {
    if (values.empty()) return "—";
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    char line[96];
    std::snprintf(line, sizeof line, "%6.0f %6.0f %6.0f", sorted.front(), sorted[sorted.size() / 2], sorted.back());
    return line;
  }
};

bool holds(zptest::LiveWindow& window, const std::string& condition, int timeoutMs = 60000) {
  return zptest::spinGtkUntil([&] { return window.eval("return !!(" + condition + ");") == "true"; }, timeoutMs);
}

void realClick(zptest::LiveWindow& window, const std::string& selector) {
  const json centre =
      json::parse(window.eval("const r = document.querySelector(" + json(selector).dump() +
                              ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];"));
  const zptest::WindowGeometry at = zptest::xGeometry(window.xid());
  zptest::runProgram({"xdotool", "mousemove", std::to_string(at.x + centre[0].get<int>()),
                      std::to_string(at.y + centre[1].get<int>()), "click", "1"});
}

}  // namespace

int main() {
  if (zptest::testServer().empty()) {
    std::fprintf(stderr, "window_response_probe: PULSE_SERVER names no private test server\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);
  auto window = std::make_unique<zptest::LiveWindow>(
      [](const std::string& name, const std::string& args, zp::window::CommandResponder respond) {
        zp::shell::dispatch_command(name, args, std::move(respond));
      });
  zp::window::sizeAndCentre(window->shell().gtkWindow());
  zp::shell::spawn_hotkey_thread(
      [emit = window->shell().emitter()](int slot) { emit("sb-hotkey", std::to_string(slot)); });

  // Signed in and past the first run, so the page boots to the main window; then the engine's audio on.
  window->eval(R"(
    localStorage.setItem('zp-account', JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna' }));
    localStorage.setItem('zp-onboarded', '1');
    setTimeout(() => location.reload(), 0);
    return true;)");
  if (!holds(*window,
             "document.readyState === 'complete' && !document.getElementById('app').hidden && "
             "!!window.ZP_ENGINE && ZP_ENGINE.live")) {
    std::fprintf(stderr, "window_response_probe: the main window did not come: %s\n",
                 window->eval("return window.__errors;").c_str());
    return 1;
  }
  window->eval(kSwitchTimer);
  window->eval(kKeyTimer);
  window->eval("document.getElementById('cb-power').click(); return true;");
  if (!holds(*window, "document.getElementById('engine-badge').textContent === 'DSP-ENGINE ● LIVE'", 300000)) {
    std::fprintf(stderr, "window_response_probe: the engine did not start\n");
    return 1;
  }

  // Screen switches: every screen in turn, several rounds, each click on the real pointer.
  for (int round = 0; round < kRounds; ++round) {
    for (const std::string& screen : kScreens) {
      const std::string count = window->eval("return window.__probeSwitches.length;");
      realClick(*window, ".nav-item[data-screen='" + screen + "']");
      holds(*window, "window.__probeSwitches.length > " + count, 20000);
    }
  }
  const json switches = json::parse(window->eval("return window.__probeSwitches;"));
  std::map<std::string, Figures> firstVisit, laterVisits;
  std::map<std::string, int> pictures;
  std::map<std::string, int> seen;
  for (const json& entry : switches) {
    const std::string screen = entry["screen"];
    (seen[screen]++ == 0 ? firstVisit : laterVisits)[screen].add(entry["ms"].get<double>());
    pictures[screen] = entry["pictures"];
  }
  std::printf("Screen switch, click to drawn with pictures (ms; %d rounds)\n", kRounds);
  std::printf("%-14s %8s %6s   %-20s\n", "screen", "pictures", "first", "later: min median max");
  for (const std::string& screen : kScreens) {
    std::printf("%-14s %8d %6s   %s\n", screen.c_str(), pictures[screen], firstVisit[screen].first().c_str(),
                laterVisits[screen].text().c_str());
  }

  // Pictures of the two screens with the most pictures, to look at (ZP_PROBE_PICTURES names their folder).
  if (const char* folder = std::getenv("ZP_PROBE_PICTURES")) {
    for (const std::string screen : {"stimmen", "soundboard"}) {
      const std::string count = window->eval("return window.__probeSwitches.length;");
      realClick(*window, ".nav-item[data-screen='" + screen + "']");
      holds(*window, "window.__probeSwitches.length > " + count, 20000);
      window->screenshot(std::string(folder) + "/" + screen + ".png");
    }
  }

  // F1: the soundboard's first slot, the airhorn, through the global hotkey into the cable.
  realClick(*window, ".nav-item[data-screen='soundboard']");
  Figures first, later, reference, toSend, answered;
  for (int press = 0; press < kPresses; ++press) {
    const double heard = untilHeard([] { zptest::runProgram({"xdotool", "key", "F1"}); });
    (press == 0 ? first : later).add(heard);
    // Let the sound end before the next press.
    const double rest = nowMs();
    while (nowMs() - rest < 2000) spinOnce();
  }
  const json keys = json::parse(window->eval("return window.__probeKeys;"));
  for (const json& key : keys) {
    for (const json& command : key["commands"]) {
      if (command["cmd"] != "sb_play") continue;
      toSend.add(command["sent"].get<double>());
      if (command.contains("answered")) answered.add(command["answered"].get<double>());
    }
  }
  // The recorder's own delay: a burst played straight into the cable, from the player's start to the recording.
  const std::vector<float> burst = zptest::sineTone(440.0, 0.5, 0.3);
  for (int i = 0; i < 5; ++i) {
    std::unique_ptr<zptest::Playback> player;
    reference.add(untilHeard([&] { player = std::make_unique<zptest::Playback>("zp_cable", burst); }));
    if (player) player->finish();
  }
  std::printf("\nF1 to the airhorn in the cable (ms; min median max)\n");
  std::printf("%-44s %s\n", "first press", first.text().c_str());
  std::printf("%-44s %s\n", "later presses", later.text().c_str());
  std::printf("%-44s %s\n", "player straight into the cable (reference)", reference.text().c_str());
  std::printf("%-44s %s\n", "in the page: hotkey event to sb_play sent", toSend.text().c_str());
  std::printf("%-44s %s\n", "in the page: hotkey event to sb_play answered", answered.text().c_str());
  // Requests of the last press up to its sb_play (the home screen's own status polls may fall after it).
  std::size_t before = 0;
  if (!keys.empty()) {
    for (const json& command : keys.back()["commands"]) {
      if (command["cmd"] == "sb_play") break;
      ++before;
    }
  }
  std::printf("%-44s %zu\n", "status requests of the last press", before);

  window->shell().act("close");
  zptest::spinGtkUntil([&] { return window->closed(); });
  zp::shell::exit_cleanup();
  window.reset();
  return 0;
}
