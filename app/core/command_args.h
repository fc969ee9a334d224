#pragma once
// Reading a command's named arguments, with the error text that names the command and the key.
#include <nlohmann/json.hpp>
#include <string>

namespace zp::shell {

// The argument object of `command` from `args_json` (empty text or null: no arguments); false with the error text.
bool parse_command_args(const std::string& command, const std::string& args_json, nlohmann::json& args,
                        std::string& error);

// Member `key` of `args` as text; false with "Befehl <command>: Argument <key> fehlt" or "… ist kein Text".
bool read_text_arg(const std::string& command, const nlohmann::json& args, const char* key, std::string& value,
                   std::string& error);

// Member `key` of `args` as truth value; false with "… fehlt" or "… ist kein Wahrheitswert".
bool read_bool_arg(const std::string& command, const nlohmann::json& args, const char* key, bool& value,
                   std::string& error);

}  // namespace zp::shell
