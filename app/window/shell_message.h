#pragma once
// A message of the page's script to the shell, as the main thread reads it.
#include <nlohmann/json.hpp>

#include <string>

namespace zp::window {

struct ShellMessage {
  nlohmann::json head;        // the message's members; not an object when the message is unreadable
  std::string argsJson;       // an invoke's argument object as JSON text, for the command to read
  bool argsAreObject = true;  // false when an invoke's arguments are no object
};

// Main thread, for every message.
ShellMessage readShellMessage(std::string text);

}  // namespace zp::window
