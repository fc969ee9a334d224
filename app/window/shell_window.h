#pragma once
// The one frameless window with the web view that shows the packed page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "window/resize_edges.h"
#include "window/script_bridge.h"
#include "window/shell_hooks.h"

namespace zp::window {

class ShellWindow {
 public:
  // Creates and shows the window described by `context` and starts loading its page; main thread, after GTK is
  // initialised. The web view keeps its website data (local storage) under `dataDirectory`. `closed` runs once on
  // the main thread when the window is gone.
  ShellWindow(const context::AppContext& context, CommandHandler command, const std::string& dataDirectory,
              std::function<void()> closed);
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  GtkWindow* gtkWindow() const { return window_; }
  WebKitWebView* webView() const { return webView_; }
  EventEmitter emitter() const { return bridge_->emitter(); }

  // Main thread: one of the page's window operations; false for an unknown action name.
  bool act(const std::string& action);

  // Main thread, from the window's destroy signal: ends the web process, forgets the widgets and reports the close.
  void handleDestroyed();

  // Main thread, after the web process ended unasked: stops the engine's audio and loads the page anew.
  void reloadLostPage();

  // Main thread: remembers the time of the pointer press a drag or resize starts from.
  void notePress(guint32 time) { lastPressTime_ = time; }

  // Main thread: the resize edge under a point given in root window coordinates, off the page's reported controls.
  std::optional<ResizeEdge> edgeUnder(double rootX, double rootY) const;

 private:
  void startMove();

  CommandHandler command_;
  std::string pageUrl_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  std::unique_ptr<ScriptBridge> bridge_;
  std::function<void()> closed_;
  guint32 lastPressTime_ = GDK_CURRENT_TIME;
  std::vector<WindowRect> controls_;  // the drag regions' controls, as the page last reported them
};

// The set-up step: sizes the window from the primary monitor and centres it on that monitor; without a primary
// monitor the window keeps its size and place.
void sizeAndCentre(GtkWindow* window);

}  // namespace zp::window
