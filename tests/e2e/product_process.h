#pragma once
// The product's side of the in-process window tests: the real command table, and this program's children.
#include <sys/types.h>

#include <string>
#include <vector>

#include "window/shell_window.h"

namespace zptest {

// The command table the product's window uses, with its process-wide engine bridge.
zp::window::CommandHandler productCommands();

// Process ids of this program's living children named `name`; when empty, every child but the web view's own
// processes, which live as long as this program's web context.
std::vector<pid_t> childrenNamed(const std::string& name = "");

}  // namespace zptest
