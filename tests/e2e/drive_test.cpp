// The product as a user drives it, in the real window with the real command table, engine, hotkeys and audio
// server: sign in against the account stand-in, skip the first run, power on, "Roboter" on a tone played into the
// microphone, the control bar's figures, F1's airhorn in the cable, "Abmelden", closing; and the same window without
// an audio server. Screenshots of each screen go to the build folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/window/live_window.h"
#include "core/command_table.h"
#include "core/hotkey_thread.h"
#include "e2e/product_process.h"
#include "e2e/tone_peaks.h"
#include "host/wav/wav.h"
#include "support/cable_listening.h"
#include "support/child_process.h"
#include "support/pulse_test_server.h"
#include "support/temp_dir.h"

namespace {

// The stand-in's first user.
constexpr const char* kEmail = "anna@zirpomat.test";
constexpr const char* kPassword = "anna-passwort";
constexpr double kToneHz = 1000.0;

using zptest::childrenNamed;
using zptest::firstChannel;

// The middle second of the loudest stretch of `mono`: where 0.1 s windows stay above half the loudest one.
std::size_t steadySecond(const std::vector<float>& mono) {
  const std::size_t window = zptest::kTestRate / 10;
  std::vector<double> levels;
  for (std::size_t at = 0; at + window <= mono.size(); at += window) levels.push_back(zptest::rms(mono, at, window));
  double loudest = 0.0;
  for (double level : levels) loudest = std::max(loudest, level);
  std::size_t best = 0, bestLength = 0;
  for (std::size_t i = 0; i < levels.size();) {
    std::size_t j = i;
    while (j < levels.size() && levels[j] > loudest / 2) ++j;
    if (j - i > bestLength) best = i, bestLength = j - i;
    i = j + 1;
  }
  const std::size_t middle = (best + bestLength / 2) * window;
  return middle > zptest::kTestRate / 2 ? middle - zptest::kTestRate / 2 : 0;
}

// The roboter preset's output lines for the same tone, from the engine's own offline tool.
std::vector<int> offlineLines(const std::string& folder) {
  const std::string in = folder + "/tone.wav", out = folder + "/roboter.wav";
  const std::vector<float> tone = zptest::sineTone(kToneHz, 0.3, 3.0, zptest::kTestRate, 1);
  std::string error;
  if (!wavWriteFloat(in, tone.data(), tone.size(), zptest::kTestRate, error)) return {};
  if (zptest::runProgram({ZP_ENGINE_PATH, "--selftestdsp", "roboter", in, out}) != 0) return {};
  std::vector<float> samples;
  int rate = 0, channels = 0;
  if (!wavRead(out, samples, rate, channels, error) || channels < 1) return {};
  std::vector<float> mono;
  for (std::size_t i = 0; i < samples.size(); i += channels) mono.push_back(samples[i]);
  return zptest::strongestLines(mono, mono.size() / 2 - rate / 2, rate, rate, 900, 1100, 2);
}

class Product : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_ = new zptest::LiveWindow(zptest::productCommands());
    zp::shell::spawn_hotkey_thread(
        [emit = window_->shell().emitter()](int slot) { emit("sb-hotkey", std::to_string(slot)); });
  }
  static void TearDownTestSuite() {
    if (window_ && !window_->closed()) closeWindow();
    delete window_;
    window_ = nullptr;
  }

  // Closes the window as its title bar does and runs the program's exit clean-up after it, as the product does.
  static void closeWindow() {
    window_->shell().act("close");
    zptest::spinGtkUntil([] { return window_->closed(); });
    zp::shell::exit_cleanup();
  }

  static std::string eval(const std::string& body) { return window_->eval(body); }
  static bool holds(const std::string& condition, int timeoutMs = 20000) {
    return zptest::spinGtkUntil([&] { return eval("return !!(" + condition + ");") == "true"; }, timeoutMs);
  }
  static std::string shown(const std::string& id) { return "!document.getElementById('" + id + "').hidden"; }
  static void click(const std::string& selector) {
    ASSERT_EQ(
        eval("const e = document.querySelector(\"" + selector + "\"); if (!e) return false; e.click(); return true;"),
        "true")
        << selector;
  }
  static std::string text(const std::string& id) {
    return eval("return document.getElementById('" + id + "').textContent;");
  }
  static void openScreen(const std::string& screen) {
    click(".nav-item[data-screen='" + screen + "']");
    ASSERT_TRUE(holds("document.getElementById('screen-" + screen + "').classList.contains('on')")) << screen;
  }

  // A picture of the window as the X server shows it, saved under the build folder; fails on a blank picture.
  static void screenshot(const std::string& name) {
    // Two frames, so what the last script changed is drawn.
    eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    const std::string shot = std::string(ZP_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_GT(window_->screenshot(shot), 0.02) << shot;
  }

  static void signIn() {
    ASSERT_TRUE(holds(shown("login-screen"), 60000)) << eval("return window.__errors;");
    eval(std::string("for (const [id, value] of [['li-email', '") + kEmail + "'], ['li-pw', '" + kPassword +
         "']]) {"
         "  const field = document.getElementById(id); field.value = value;"
         "  field.dispatchEvent(new Event('input', {bubbles: true})); }"
         "return true;");
    click("#login-btn");
    ASSERT_TRUE(holds(shown("onboarding"))) << text("login-msg");
  }

  // Step 1 waits for a signal in the microphone; with `speak` a tone plays into it meanwhile.
  static void skipFirstRun(bool speak) {
    std::unique_ptr<zptest::Playback> voice;
    if (speak) voice = std::make_unique<zptest::Playback>("zp_mic_feed", zptest::sineTone(440.0, 0.3, 20.0));
    // "Weiter" opens once the microphone carries a signal, or after the page gave up on it.
    ASSERT_TRUE(holds("!document.getElementById('ob-1-next').disabled", 30000));
    if (speak) screenshot("e2e_first_run_meter");
    voice.reset();
    click("#ob-1-next");
    click("#ob-2-skip");
    ASSERT_TRUE(holds(shown("ob-3")));
    click("#ob-3-skip");
    ASSERT_TRUE(holds(shown("app") + " && !" + shown("onboarding")));
  }

  static zptest::LiveWindow* window_;
};
zptest::LiveWindow* Product::window_ = nullptr;

// With the private audio server; the cases run in order, each going on from where the last one left the window.
class Drive : public Product {};

TEST_F(Drive, SignsInAgainstTheAccountStandIn) {
  ASSERT_TRUE(holds(shown("login-screen"), 60000));
  ASSERT_TRUE(holds("document.getElementById('engine-badge').textContent === 'DSP-ENGINE ● BEREIT'"));
  screenshot("e2e_signin");
  signIn();
}

TEST_F(Drive, SkipsTheFirstRun) {
  skipFirstRun(true);
  EXPECT_EQ(text("ob-1-hint"), "\"✓ Signal erkannt – sieht gut aus.\"");
  EXPECT_EQ(eval("return localStorage.getItem('zp-onboarded');"), "\"1\"");
}

TEST_F(Drive, RoboterChangesAToneInTheMicrophoneAsTheOfflineToolDoes) {
  EXPECT_EQ(text("cb-lat"), "\"—\"");
  click("#cb-power");
  ASSERT_TRUE(holds("document.getElementById('engine-badge').textContent === 'DSP-ENGINE ● LIVE'"));
  openScreen("stimmen");
  screenshot("e2e_voices");
  ASSERT_EQ(eval("const card = [...document.querySelectorAll('#screen-stimmen .vcard')]"
                 "  .find((c) => c.querySelector('.vc-name').textContent === 'Roboter');"
                 "if (!card) return false; card.click(); return true;"),
            "true");
  ASSERT_TRUE(holds("document.getElementById('cb-name').textContent === 'Roboter'"));

  zptest::Recording cable("zp_cable.monitor");
  ASSERT_TRUE(cable.waitForData());
  zptest::Playback microphone("zp_mic_feed", zptest::sineTone(kToneHz, 0.3, 8.0));
  ASSERT_TRUE(microphone.started());

  // While the tone plays: the meter moves, the latency chip shows the engine's figure, the cable is connected.
  ASSERT_TRUE(
      holds("document.getElementById('cb-ring').classList.contains('on') &&"
            "[...document.querySelectorAll('#cb-eq i')].some((bar) => parseFloat(bar.style.height) > 20)"))
      << eval("return [...document.querySelectorAll('#cb-eq i')].map((bar) => bar.style.height);");
  ASSERT_TRUE(holds("/^\\d+ ms$/.test(document.getElementById('cb-lat').textContent)")) << text("cb-lat");
  EXPECT_TRUE(holds("document.querySelector('#stat-routing .stat-val').textContent === '● Verbunden'"));
  openScreen("home");
  screenshot("e2e_main");
  ASSERT_TRUE(microphone.finish());
  const std::vector<float> heard = firstChannel(cable.stop());

  const std::vector<int> reference = offlineLines(zptest::TempDir().path());
  ASSERT_EQ(reference.size(), 2u);
  EXPECT_NEAR(reference[0], 965, 2);
  EXPECT_NEAR(reference[1], 1035, 2);

  ASSERT_GT(heard.size(), 3u * zptest::kTestRate);
  const std::size_t second = steadySecond(heard);
  const std::vector<int> lines =
      zptest::strongestLines(heard, second, zptest::kTestRate, zptest::kTestRate, 900, 1100, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[0], reference[0], 2);
  EXPECT_NEAR(lines[1], reference[1], 2);
  // The preset's dry share leaves the carrier at 0.15 against 0.425 for each sideband.
  EXPECT_LT(zptest::lineMagnitude(heard, second, zptest::kTestRate, zptest::kTestRate, kToneHz),
            0.5 * zptest::lineMagnitude(heard, second, zptest::kTestRate, zptest::kTestRate, lines[0]));
}

TEST_F(Drive, F1PutsTheAirhornIntoTheCable) {
  openScreen("soundboard");
  std::vector<float> airhorn;
  int rate = 0, channels = 0;
  std::string error;
  ASSERT_TRUE(wavRead(std::string(ZP_SOURCE_DIR) + "/src/assets/sounds/airhorn.wav", airhorn, rate, channels, error))
      << error;
  const double airhornSeconds = static_cast<double>(airhorn.size()) / channels / rate;

  zptest::Recording cable("zp_cable.monitor");
  ASSERT_TRUE(cable.waitForData());
  ASSERT_EQ(zptest::runProgram({"xdotool", "key", "F1"}), 0);
  screenshot("e2e_soundboard");

  // Nothing else plays into the cable: the microphone is silent, so what is loud there is the airhorn. The
  // recording goes on until it has come and gone (a second of quiet after its last loud window).
  const std::size_t window = zptest::kTestRate / 20;
  const auto loudWindows = [&](const std::vector<float>& heard) {
    std::vector<std::size_t> loud;
    for (std::size_t at = 0; at + window <= heard.size(); at += window) {
      if (zptest::rms(heard, at, window) > 0.02) loud.push_back(at);
    }
    return loud;
  };
  ASSERT_TRUE(zptest::spinGtkUntil(
      [&] {
        const std::vector<float> heard = firstChannel(cable.samplesSoFar());
        const std::vector<std::size_t> loud = loudWindows(heard);
        return !loud.empty() && heard.size() > loud.back() + window + zptest::kTestRate;
      },
      30000));
  const std::vector<float> heard = firstChannel(cable.stop());
  double loudest = 0.0;
  for (std::size_t at = 0; at + window <= heard.size(); at += window)
    loudest = std::max(loudest, zptest::rms(heard, at, window));
  const double loudSeconds = 0.05 * static_cast<double>(loudWindows(heard).size());
  EXPECT_GT(loudest, 0.05);
  EXPECT_GT(loudSeconds, airhornSeconds / 3) << "airhorn " << airhornSeconds << " s";
  EXPECT_LT(zptest::rms(heard, 0, window), 0.005) << "the cable was not silent before F1";
}

TEST_F(Drive, TheLabShowsItsVoices) {
  openScreen("voicelab");
  screenshot("e2e_lab");
}

TEST_F(Drive, SignOutReturnsToTheSignInScreen) {
  openScreen("einstellungen");
  click("[data-pane='konto']");
  ASSERT_TRUE(holds(shown("set-konto")));
  EXPECT_EQ(text("konto-email"), std::string("\"") + kEmail + "\"");
  click("#konto-logout");
  ASSERT_TRUE(holds(shown("login-screen"), 60000));
  EXPECT_EQ(eval("return localStorage.getItem('zp-account');"), "null");
  EXPECT_EQ(eval("return window.__errors;"), "[]");
}

TEST_F(Drive, ClosingEndsTheEngineAndLeavesNoChild) {
  ASSERT_TRUE(zptest::spinGtkUntil([] { return childrenNamed("engine").size() == 1; }));
  const pid_t engine = childrenNamed("engine").front();
  closeWindow();
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(engine)));
  EXPECT_TRUE(childrenNamed().empty());
}

// No audio server: the engine starts but finds no devices, so the page stays on its engine road and turning the
// audio on is refused with a notice that says why.
class NoAudioServer : public Product {};

TEST_F(NoAudioServer, PoweringOnIsRefusedWithANotice) {
  ASSERT_TRUE(holds(shown("login-screen"), 60000));
  ASSERT_TRUE(holds("document.getElementById('engine-badge').textContent === 'DSP-ENGINE ● BEREIT'"))
      << text("engine-badge");
  signIn();
  skipFirstRun(false);
  click("#cb-power");
  EXPECT_TRUE(
      holds("[...document.querySelectorAll('#toasts .toast')].some((t) =>"
            "  t.textContent === 'Audio-Engine konnte nicht starten: "
            "Monitor-Output: Verbindung zum Audio-Server fehlgeschlagen: Connection refused')"))
      << eval("return [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent);");
  EXPECT_EQ(eval("return document.getElementById('cb-power').classList.contains('on');"), "false");
  EXPECT_EQ(text("cb-lat"), "\"—\"");
  screenshot("e2e_no_audio_server");
  EXPECT_EQ(eval("return window.__errors;"), "[]");
  closeWindow();
  EXPECT_TRUE(childrenNamed().empty());
}

}  // namespace
