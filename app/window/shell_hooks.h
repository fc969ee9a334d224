#pragma once
// What the window needs from the rest of the program; the window knows nothing of what the commands do.
#include <functional>
#include <string>

namespace zp::window {

// Answers one page call exactly once, from any thread: ok with the value as JSON text, or the plain error text.
using CommandResponder = std::function<void(bool ok, std::string text)>;

// Runs one page command on the main thread; it may answer at once or later from another thread. The arguments' JSON
// text is handed over, so a command that runs elsewhere can take it along without a copy.
using CommandHandler = std::function<void(const std::string& name, std::string argsJson, CommandResponder)>;

// Emits an event with a JSON payload to every listener of the page; callable from any thread.
using EventEmitter = std::function<void(std::string name, std::string payloadJson)>;

struct ShellHooks {
  CommandHandler command;
  std::function<void(EventEmitter)> windowReady;  // after the set-up step, on the main thread
  std::function<void()> exitCleanup;              // once, on the main thread, when the window has closed
};

}  // namespace zp::window
