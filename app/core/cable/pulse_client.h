#pragma once
// A short-lived client of the user's PulseAudio-speaking server; every wait on the server is bounded.
#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <string>

namespace zp::shell {

class PulseClient {
 public:
  // How long connecting, and each later request, may take.
  static constexpr std::chrono::milliseconds kTimeout{3000};

  PulseClient() = default;
  ~PulseClient();
  PulseClient(const PulseClient&) = delete;
  PulseClient& operator=(const PulseClient&) = delete;

  // Connects to the server PULSE_SERVER or the client configuration names, never starting one; false when none
  // answers within kTimeout.
  bool connect();

  // The server's name ("pulseaudio", "PulseAudio (on PipeWire 0.3.65)" …); false when the server does not answer.
  bool server_name(std::string& name);

  // Whether a sink or source of that name exists; false when the server does not answer.
  bool has_sink(const std::string& name, bool& exists);
  bool has_source(const std::string& name, bool& exists);

  // Loads `module` with `arguments`; false with the server's text in `error` when it refuses or does not answer.
  bool load_module(const std::string& module, const std::string& arguments, std::string& error);

 private:
  // Runs the loop until `operation` (may be null) completes or kTimeout passes; true when it completed. Unrefs it.
  bool finish(pa_operation* operation);
  // Runs the loop for at most the time left until `deadline`.
  void iterate(std::chrono::steady_clock::time_point deadline);
  std::string last_error() const;

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace zp::shell
