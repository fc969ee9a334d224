#pragma once
// The page's commands: name + JSON arguments in, one answer out. Knows nothing of the window.
#include <functional>
#include <string>

namespace zp::shell {

// Answers one call exactly once, from any thread: ok = true with the value as JSON text ("null", "true", "\"…\""),
// or ok = false with the plain error text that rejects the page's call.
using Responder = std::function<void(bool ok, std::string text)>;

// Called on the main thread for every page call. Main-thread commands answer before it returns; task commands
// take `args_json` along unparsed and answer later from a worker. A name outside the table answers
// "Command <name> not found".
void dispatch_command(const std::string& name, std::string args_json, Responder respond);

// `listener` hears, on another thread, that the engine has ended (its output closed); the shell starts no other. Set
// it before the first command.
void on_engine_ended(std::function<void()> listener);

// Exit clean-up on the main thread: takes the engine out of its slot, kills it and waits for it; sends no quit.
void exit_cleanup();

}  // namespace zp::shell
