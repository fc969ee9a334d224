/*
 * Connects the page's commands to the process-wide command table and gives the engine a private
 * audio server. startServer has to run before the engine starts, because a child process takes its
 * environment at that moment.
 */
#include "page/window/real_engine_window.h"

#include "core/command_table.h"

namespace zptest {

zp::window::CommandHandler realCommands() {
  return [](const std::string& name, std::string args, zp::window::CommandResponder respond) {
    // Searching back from position 0 matches only a prefix, so "token_x" gets a successful null
    // and "my_token_x" goes on to the table.
    if (name.rfind("token_", 0) == 0) {
      respond(true, "null");
      return;
    }
    zp::shell::dispatch_command(name, std::move(args), std::move(respond));
  };
}

void RealEngineWindowTest::startServer(const std::vector<std::string>& options) {
  server_ = std::make_unique<PrivateAudioServer>(AudioServerScript::PulseAudio, options, "zp-pulse-window-");
  // A failure returns here with config_ and config_env_ still empty; TearDown's resets then do
  // nothing.
  ASSERT_TRUE(server_->started());
  config_ = std::make_unique<TempDir>();
  config_env_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", config_->path());
}

void RealEngineWindowTest::TearDown() {
  // The engine ends first, while its server and folder still exist.
  zp::shell::exit_cleanup();
  server_.reset();
  config_env_.reset();
  config_.reset();
}

bool openMainWithLiveEngine(LiveWindow& window) {
  // The zero timeout lets this script return its result before the reload discards the page.
  if (window.eval(R"(
    localStorage.setItem('zp-account', JSON.stringify({ email: 'anna@zirpomat.test', name: 'Anna' }));
    localStorage.setItem('zp-onboarded', '1');
    setTimeout(() => location.reload(), 0);
    return true;)") != "true") {
    return false;
  }
  return spinGtkUntil(
      [&] {
        return window.eval("return !document.getElementById('app').hidden && !!window.ZP_ENGINE && ZP_ENGINE.live;") ==
               "true";
      },
      60000);
}

}  // namespace zptest
