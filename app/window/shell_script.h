#pragma once
// The script injected at document start into the page's top frame: window.__ZP_SHELL__, the drag region and the
// blob path for packaged media.
#include <string_view>

namespace zp::window {

// Name of the script message handler (with reply) that carries the script's calls to the shell.
inline constexpr std::string_view kShellMessageHandler = "zpShell";

// The script's source text.
std::string_view shellScriptSource();

// The script's function (cmd, argsText, sendPiece) => message of one invoke: it hands the arguments' pieces, each a
// message of its own, to sendPiece in order and returns the call's message, which carries the rest.
std::string_view invokeMessagesSource();

}  // namespace zp::window
