#pragma once
// The cable set-up's requests to the user's PulseAudio-speaking server, over the engine's bounded connection.
#include <string>
#include <vector>

#include "host/audio/pulse/pulse_connection.h"

namespace zp::shell {

class PulseClient {
 public:
  // How long connecting, and each later request, may take.
  static constexpr std::chrono::milliseconds kTimeout{3000};

  struct Sink {
    std::string name;
    std::string description;
  };

  // Every call is false with the server's own reason in `error` ("Zeitüberschreitung" when it did not answer).

  // Connects to the server PULSE_SERVER or the client configuration names, never starting one.
  bool connect(std::string& error);

  // The server's name ("pulseaudio", "PulseAudio (on PipeWire 0.3.65)" …).
  bool server_name(std::string& name, std::string& error);

  // The server's sinks in its order.
  bool sinks(std::vector<Sink>& sinks, std::string& error);

  // Whether a source of that name exists.
  bool has_source(const std::string& name, bool& exists, std::string& error);

  // Loads `module` with `arguments`.
  bool load_module(const std::string& module, const std::string& arguments, std::string& error);

 private:
  PulseConnection connection_{kTimeout};
};

}  // namespace zp::shell
