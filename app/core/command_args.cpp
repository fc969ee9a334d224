/*
 * Checks a command's arguments in two steps: the text is parsed into an object, then single
 * members are read from it by key and type. A failed read leaves `value` untouched.
 */
#include "core/command_args.h"

namespace zp::shell {
namespace {

std::string argument_text(const std::string& command, const char* key, const char* problem) {
  return "Befehl " + command + ": Argument " + key + " " + problem;
}

}  // namespace

bool parse_command_args(const std::string& command, const std::string& args_json, nlohmann::json& args,
                        std::string& error) {
  if (args_json.empty()) {
    args = nlohmann::json::object();
    return true;
  }
  // With exceptions off, malformed text gives a discarded value instead of throwing. That value is
  // not null, so it passes the next line and is refused after it.
  args = nlohmann::json::parse(args_json, nullptr, false);
  if (args.is_null()) args = nlohmann::json::object();
  if (args.is_discarded() || !args.is_object()) {
    error = "Befehl " + command + ": Argumente sind kein JSON-Objekt";
    return false;
  }
  return true;
}

bool read_text_arg(const std::string& command, const nlohmann::json& args, const char* key, std::string& value,
                   std::string& error) {
  const auto member = args.find(key);
  if (member == args.end()) {
    error = argument_text(command, key, "fehlt");
    return false;
  }
  // Nothing is converted: the number 5 is refused, not read as "5".
  if (!member->is_string()) {
    error = argument_text(command, key, "ist kein Text");
    return false;
  }
  value = member->get<std::string>();
  return true;
}

bool read_bool_arg(const std::string& command, const nlohmann::json& args, const char* key, bool& value,
                   std::string& error) {
  const auto member = args.find(key);
  if (member == args.end()) {
    error = argument_text(command, key, "fehlt");
    return false;
  }
  // Only true and false pass; 1 and "true" are refused.
  if (!member->is_boolean()) {
    error = argument_text(command, key, "ist kein Wahrheitswert");
    return false;
  }
  value = member->get<bool>();
  return true;
}

}  // namespace zp::shell
