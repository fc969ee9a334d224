#pragma once
// Start with the desktop session: the XDG autostart entry of the program.
#include <string>

#include "core/result.h"

namespace zp::shell {

// The entry's Exec value for `program`: the whole path as one quoted argument by the Desktop Entry rules.
std::string desktop_exec_value(const std::string& program);

// The whole entry file for `program`.
std::string autostart_entry_text(const std::string& program);

// `<user configuration folder>/autostart/zirpomat.desktop`; false with the reason in `error` when there is no folder.
bool autostart_entry_path(std::string& path, std::string& error);

// On: writes the entry for the program as installed through a temporary file and a rename. Off: removes it (missing is
// success). Value "null"; failures give the system's text. Main thread; blocks for the file operations only.
Result set_autostart(bool on);

}  // namespace zp::shell
