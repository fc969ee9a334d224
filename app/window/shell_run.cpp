/*
 * Runs the shell from display to exit. The names and the backend are set before GTK opens the
 * display, and the window exists before windowReady receives its emitter. Hooks left empty are
 * skipped.
 */
#include "window/shell_run.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "window/shell_window.h"

namespace zp::window {

std::string defaultWebsiteDataDirectory() {
  return std::string(g_get_user_data_dir()) + "/zirpomat/webview";
}

int runShell(const context::AppContext& context, const ShellHooks& hooks) {
  g_set_prgname(std::string(context.identity.programName).c_str());
  g_set_application_name(std::string(context.identity.productName).c_str());
  // Global keys and moving the window need X11; under Wayland the program runs through XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "Fehler beim Start von Zirpomat: keine X11-Anzeige erreichbar\n");
    std::fflush(stderr);
    return kStartFailureExitCode;
  }
  // Closing the window ends gtk_main below. As a local, the window object still exists while
  // exitCleanup runs.
  ShellWindow window(context, hooks.command, defaultWebsiteDataDirectory(), [] { gtk_main_quit(); });
  sizeAndCentre(window.gtkWindow());
  if (hooks.windowReady) hooks.windowReady(window.emitter());
  gtk_main();
  if (hooks.exitCleanup) hooks.exitCleanup();
  return 0;
}

}  // namespace zp::window
