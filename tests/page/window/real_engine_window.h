#pragma once
// The product's command table and engine behind the page in the real window, on a private PulseAudio server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/window/live_window.h"
#include "support/private_audio_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zptest {

// The process's command table, except the token store: the test has no Secret Service, and no token is needed.
zp::window::CommandHandler realCommands();

// Each test starts its own PulseAudio server and configuration folder, both inherited by the engine the table starts;
// at the end the engine is ended and both are removed.
class RealEngineWindowTest : public testing::Test {
 protected:
  // `options` as pulse_server.sh start takes them after its folder ("no-cable", a rate).
  void startServer(const std::vector<std::string>& options);
  void TearDown() override;

  std::unique_ptr<PrivateAudioServer> server_;
  std::unique_ptr<TempDir> config_;
  std::unique_ptr<ScopedEnv> config_env_;
};

// Signs in, passes the first run and reloads the page; true once the main window shows with a live engine bridge.
bool openMainWithLiveEngine(LiveWindow& window);

}  // namespace zptest
