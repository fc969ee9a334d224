// The product's page in the real window with the real command table, and beside this program a stand-in engine that
// stops reading in the middle of a soundboard line: closing the window must still end the program within 5 s (the
// exit clean-up, which the product runs after its window has closed, returns) and leave no child behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "app/window/live_window.h"
#include "core/command_table.h"
#include "e2e/product_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(StalledEngine, ClosingDuringAStuckSoundEndsTheProgramWithinFiveSecondsAndLeavesNoChild) {
  const zptest::TempDir folder;
  const std::string mark = folder.file("stalled");
  ASSERT_EQ(setenv("ZP_STALL_MARK", mark.c_str(), 1), 0);  // the engine inherits it

  zptest::LiveWindow window(zptest::productCommands());
  const auto holds = [&](const std::string& condition) {
    return zptest::spinGtkUntil([&] { return window.eval("return !!(" + condition + ");") == "true"; }, 60000);
  };
  const auto badge = [](const char* text) {
    return std::string("document.getElementById('engine-badge').textContent === '") + text + "'";
  };
  ASSERT_TRUE(holds(badge("DSP-ENGINE ● BEREIT")));
  ASSERT_EQ(zptest::childrenNamed("engine").size(), 1u);
  const pid_t engine = zptest::childrenNamed("engine").front();

  // The page's own controls: audio on, then the first sound of the soundboard.
  ASSERT_EQ(window.eval("document.getElementById('cb-power').click(); return true;"), "true");
  ASSERT_TRUE(holds(badge("DSP-ENGINE ● LIVE")));
  ASSERT_EQ(window.eval("const tile = document.querySelector('#sb-grid .stile:not(.add)');"
                        "if (!tile) return false; tile.click(); return true;"),
            "true");
  ASSERT_TRUE(zptest::spinGtkUntil([&] { return std::filesystem::exists(mark); }, 60000))
      << "the soundboard line never reached the engine";

  window.shell().act("close");
  ASSERT_TRUE(zptest::spinGtkUntil([&] { return window.closed(); }));
  auto cleanup = std::async(std::launch::async, [] { zp::shell::exit_cleanup(); });
  const bool ended = cleanup.wait_for(5s) == std::future_status::ready;
  if (!ended) ::kill(engine, SIGKILL);  // frees the stuck write, so the test fails instead of hanging
  EXPECT_TRUE(ended) << "the program was still running 5 s after its window closed";
  cleanup.get();
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(engine)));
  EXPECT_TRUE(zptest::childrenNamed().empty());
}

}  // namespace
