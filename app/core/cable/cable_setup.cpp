#include "core/cable/cable_setup.h"

#include <mutex>
#include <string>

#include "core/cable/cable_config.h"
#include "core/cable/cable_modules.h"
#include "core/cable/pulse_client.h"

namespace zp::shell {
namespace {

constexpr const char* kNoServer = "Kein Audio-Server erreichbar";
constexpr const char* kRefused = "Virtuelles Kabel konnte nicht eingerichtet werden: ";
constexpr const char* kNotKept = "Virtuelles Kabel eingerichtet, übersteht aber keinen Neustart des Audio-Servers: ";

// PipeWire's pulse server names itself "PulseAudio (on PipeWire …)".
bool is_pipewire(const std::string& server_name) {
  return server_name.find("PipeWire") != std::string::npos;
}

}  // namespace

Result setup_cable() {
  // Two calls at once would both find the sink missing and make two.
  static std::mutex one_at_a_time;
  std::lock_guard<std::mutex> lock(one_at_a_time);
  PulseClient server;
  std::string server_name;
  bool has_sink = false;
  if (!server.connect() || !server.server_name(server_name) || !server.has_sink(std::string(kCableSinkName), has_sink))
    return Result::failure(kNoServer);
  std::string error;
  if (!has_sink && !server.load_module(std::string(kCableSinkModule), std::string(kCableSinkArguments), error))
    return Result::failure(kRefused + error);
  bool has_source = false;
  if (!server.has_source(std::string(kCableSourceName), has_source)) return Result::failure(kNoServer);
  if (!has_source && !server.load_module(std::string(kCableSourceModule), std::string(kCableSourceArguments), error))
    return Result::failure(kRefused + error);
  if (!keep_cable(is_pipewire(server_name), error)) return Result::failure(kNotKept + error);
  return Result::success("null");
}

}  // namespace zp::shell
