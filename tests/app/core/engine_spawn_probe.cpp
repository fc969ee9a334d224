// Starts the engine through the process-wide bridge as the program does, prints "started" or the failure text, and
// ends the engine again. Copied out of the build tree, it stands for the installed program.
#include <iostream>

#include "core/bridge/engine_bridge.h"

int main() {
  zp::shell::EngineBridge& bridge = zp::shell::process_bridge();
  const zp::shell::Result started = bridge.spawn_engine();
  std::cout << (started.ok ? "started" : started.text) << '\n';
  bridge.exit_cleanup();
  return started.ok ? 0 : 1;
}
