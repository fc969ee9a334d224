#pragma once
// The user's configuration folder, where the shell keeps what lasts beyond a session (autostart, the cable).
#include <string>

namespace zp::shell {

// `$XDG_CONFIG_HOME`, or `$HOME/.config` when it is unset or empty; false with a German text in `error` when HOME
// is unset or empty as well, so nothing lands in a folder at the root.
bool user_config_dir(std::string& dir, std::string& error);

}  // namespace zp::shell
