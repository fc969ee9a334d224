#include "page/window/real_engine_window.h"

#include <stdlib.h>

#include <filesystem>

#include "core/command_table.h"
#include "support/child_process.h"

namespace zptest {

zp::window::CommandHandler realCommands() {
  return [](const std::string& name, std::string args, zp::window::CommandResponder respond) {
    if (name.rfind("token_", 0) == 0) {
      respond(true, "null");
      return;
    }
    zp::shell::dispatch_command(name, std::move(args), std::move(respond));
  };
}

void RealEngineWindowTest::startServer(const std::vector<std::string>& options) {
  char server[] = "/tmp/zp-pulse-window-XXXXXX";
  ASSERT_NE(mkdtemp(server), nullptr);
  server_ = server;
  char config[] = "/tmp/zp-window-config-XXXXXX";
  ASSERT_NE(mkdtemp(config), nullptr);
  config_ = config;
  std::vector<std::string> start = {"bash", ZP_PULSE_SERVER_SCRIPT, "start", server_};
  start.insert(start.end(), options.begin(), options.end());
  ASSERT_EQ(runProgram(start), 0);
  setenv("PULSE_SERVER", ("unix:" + server_ + "/native").c_str(), 1);
  setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
}

void RealEngineWindowTest::TearDown() {
  zp::shell::exit_cleanup();
  if (!server_.empty()) runProgram({"bash", ZP_PULSE_SERVER_SCRIPT, "stop", server_});
  unsetenv("PULSE_SERVER");
  unsetenv("XDG_CONFIG_HOME");
  if (!config_.empty()) std::filesystem::remove_all(config_);
}

bool openMainWithLiveEngine(LiveWindow& window) {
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
