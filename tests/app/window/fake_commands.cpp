/*
 * Picks the answer by the command's name and passes it to the responder, as JSON text on success
 * and as a plain message on failure.
 */
#include "app/window/fake_commands.h"

#include <nlohmann/json.hpp>

#include <thread>

namespace zptest {

zp::window::CommandHandler fakeCommands() {
  return [](const std::string& name, const std::string& argsJson, zp::window::CommandResponder respond) {
    // The arguments are parsed for every command, even those that ignore them, so they must always
    // be valid JSON.
    const auto args = nlohmann::json::parse(argsJson);
    if (name == "text") {
      respond(true, nlohmann::json(args.value("say", "")).dump());
    } else if (name == "nothing") {
      respond(true, "null");
    } else if (name == "truth") {
      respond(true, "true");
    } else if (name == "args") {
      respond(true, argsJson);
    } else if (name == "later") {
      // The responder is copied into the thread, because the handler has returned by the time it
      // is called.
      std::thread([respond] { respond(true, "\"spät\""); }).detach();
    } else if (name == "fail") {
      respond(false, "Absichtlich fehlgeschlagen");
    } else {
      respond(false, "Command " + name + " not found");
    }
  };
}

}  // namespace zptest
