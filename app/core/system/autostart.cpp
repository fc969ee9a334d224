/*
 * Turns the program's start with the desktop session on or off by writing or deleting one entry
 * file. Both directions need the entry's path first; switching on then passes the installed
 * program's path through desktop_exec_value and autostart_entry_text to replace_file. The first
 * step that fails ends the operation with its error text.
 */
#include "core/system/autostart.h"

#include <unistd.h>

#include <cerrno>

#include "core/files/config_dir.h"
#include "core/files/replace_file.h"
#include "core/process/system_text.h"
#include "core/system/installed_program.h"

namespace zp::shell {

std::string desktop_exec_value(const std::string& program) {
  // Quoting rule first (", `, $, \ take a backslash inside the quotes), then the string escapes of the value
  // (each backslash doubled, control characters as \n \t \r), and a literal % is %%.
  std::string quoted;
  for (const char c : program) {
    // The two passes add up: a$b becomes a\$b here and a\\$b below, and a single backslash ends as
    // four.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  std::string value = "\"";
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      // A single % would start a field code in an Exec value.
      case '%':
        value += "%%";
        break;
      default:
        value += c;
    }
  }
  value += '"';
  return value;
}

std::string autostart_entry_text(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zirpomat\n"
         "Exec=" +
         desktop_exec_value(program) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry_path(std::string& path, std::string& error) {
  std::string config;
  if (!user_config_dir(config, error)) return false;
  path = config + "/autostart/zirpomat.desktop";
  return true;
}

Result set_autostart(bool on) {
  std::string path, error;
  if (!autostart_entry_path(path, error)) return Result::failure(error);
  if (!on) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Result::failure(system_text(errno));
    return Result::success("null");
  }
  std::string program;
  // Resolved only for switching on, so an entry can be removed even when this path cannot be read.
  if (!installed_program_path(program, error)) return Result::failure(error);
  if (!replace_file(path, autostart_entry_text(program), error)) return Result::failure(error);
  return Result::success("null");
}

}  // namespace zp::shell
