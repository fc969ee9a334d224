#pragma once
// The shell's run on GTK: display, window, set-up step, event loop and exit clean-up.
#include "context/app_context.h"
#include "window/shell_hooks.h"

namespace zp::window {

// Exit code when the window system cannot be reached.
inline constexpr int kStartFailureExitCode = 101;

// Forces GDK's X11 backend and opens the display; without one writes "Fehler beim Start von Zirpomat: " + the
// reason to stderr and returns kStartFailureExitCode without a window. Otherwise shows the window, sizes and centres
// it, calls hooks.windowReady, runs the loop until the window closes, runs hooks.exitCleanup and returns 0.
int runShell(const context::AppContext& context, const ShellHooks& hooks);

// Where the web view keeps local storage and its other website data: the user's data folder + "/zirpomat/webview".
std::string defaultWebsiteDataDirectory();

}  // namespace zp::window
