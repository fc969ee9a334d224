#pragma once
// The shell's side of window.__ZP_SHELL__: page calls to commands, events to the page, window operations.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "window/resize_edges.h"
#include "window/shell_hooks.h"

namespace zp::window {

// The window operations the page may ask for; the bridge forwards each action name ("minimize", "close", ...).
using WindowAction = std::function<bool(const std::string& action)>;

// The rectangles of the controls in the page's drag regions, whenever the page reports them; none for a new document.
using ControlsReport = std::function<void(std::vector<WindowRect> controls)>;

class ScriptBridge {
 public:
  // Registers the message handler and the injected script on `manager`; main thread.
  ScriptBridge(WebKitUserContentManager* manager, CommandHandler command, WindowAction windowAction,
               ControlsReport controlsMoved);
  ~ScriptBridge();
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

  // An emitter that stays safe to call from any thread after the bridge is gone (the event is then dropped).
  EventEmitter emitter() const;

  struct State;

 private:
  WebKitUserContentManager* manager_;
  gulong handlerId_ = 0;
  std::shared_ptr<State> state_;
};

}  // namespace zp::window
