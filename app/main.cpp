// zirpomat-app: the packed page in its window, joined to the page's command table and the global hotkeys.
#include <csignal>
#include <cstdio>
#include <string>

#include "context/app_context.h"
#include "core/command_table.h"
#include "core/hotkey_thread.h"
#include "window/shell_run.h"

int main() {
  // A write to a closed pipe (a dead engine) is an error result, not the end of the program.
  std::signal(SIGPIPE, SIG_IGN);

  zp::context::AppContext context;
  std::string error;
  if (!zp::context::buildAppContextOnThread(zp::context::packedPage(), context, error)) {
    std::fprintf(stderr, "Fehler beim Start von Zirpomat: %s\n", error.c_str());
    return zp::window::kStartFailureExitCode;
  }

  zp::window::ShellHooks hooks;
  hooks.command = zp::shell::dispatch_command;
  hooks.windowReady = [](zp::window::EventEmitter emit) {
    // The set-up step has no failure of its own: without hotkeys the window still works.
    zp::shell::spawn_hotkey_thread([emit](int slot) { emit("sb-hotkey", std::to_string(slot)); });
    zp::shell::on_engine_ended([emit] { emit("engine-ended", "null"); });
  };
  hooks.exitCleanup = [] { zp::shell::exit_cleanup(); };
  return zp::window::runShell(context, hooks);
}
