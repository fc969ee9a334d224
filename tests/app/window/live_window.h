#pragma once
// A real shell window on the fixture page, driven from a test on the GTK main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "context/app_context.h"
#include "support/temp_dir.h"
#include "window/shell_window.h"

namespace zp::context {
const PageContext& windowFixturePage();
}

namespace zptest {

// Runs the main loop until `condition` holds or `timeoutMs` passed; whether it held.
bool spinGtkUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

// X11 geometry of a window as the server reports it (xwininfo): absolute position and size.
struct WindowGeometry {
  int x = -1, y = -1, width = -1, height = -1;
  bool operator==(const WindowGeometry&) const = default;
};
WindowGeometry xGeometry(unsigned long xid);

class LiveWindow {
 public:
  // Opens the window on the fixture page with `command` as its command handler and waits for the page to load.
  // Website data goes to `dataDirectory` (a fresh temporary folder when empty).
  explicit LiveWindow(zp::window::CommandHandler command, std::string dataDirectory = "");
  ~LiveWindow();

  // Runs `body` as an async function in the page and returns JSON.stringify of its result, or "ERROR: …".
  std::string eval(const std::string& body);

  // Saves a picture of the window as the X server shows it to `path`; its standard deviation (0 for a blank
  // picture), or -1 when it could not be taken.
  double screenshot(const std::string& path);

  zp::window::ShellWindow& shell() { return *shell_; }
  unsigned long xid() const;
  bool closed() const { return closed_; }

 private:
  zp::context::AppContext context_;
  std::string dataDirectory_;
  std::unique_ptr<TempDir> ownDataDirectory_;  // removed after the window
  bool closed_ = false;
  std::unique_ptr<zp::window::ShellWindow> shell_;
};

}  // namespace zptest
