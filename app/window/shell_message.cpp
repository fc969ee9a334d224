#include "window/shell_message.h"

namespace zp::window {

using nlohmann::json;

ShellMessage readShellMessage(std::string text) {
  ShellMessage message;
  message.head = json::parse(text, nullptr, false);
  if (!message.head.is_object()) return message;
  const auto kind = message.head.find("kind");
  if (kind == message.head.end() || *kind != "invoke") return message;
  const json args = message.head.value("args", json::object());
  message.argsAreObject = args.is_object();
  if (message.argsAreObject) message.argsJson = args.dump();
  return message;
}

}  // namespace zp::window
