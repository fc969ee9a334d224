#include "core/cable/cable_setup.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/cable/cable_config.h"
#include "core/cable/cable_modules.h"
#include "core/cable/pulse_client.h"
#include "host/audio/device_names.h"

namespace zp::shell {
namespace {

constexpr const char* kNoServer = "Kein Audio-Server erreichbar: ";
constexpr const char* kNoAnswer = "Audio-Server antwortet nicht: ";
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
  std::string error;
  if (!server.connect(error)) return Result::failure(kNoServer + error);
  std::string server_name;
  std::vector<PulseClient::Sink> sinks;
  if (!server.server_name(server_name, error) || !server.sinks(sinks, error)) return Result::failure(kNoAnswer + error);
  // The engine plays into the first sink its cable rule accepts; only when there is none is one made.
  const auto cable = std::find_if(sinks.begin(), sinks.end(),
                                  [](const PulseClient::Sink& sink) { return zpIsCableName(sink.description); });
  if (cable != sinks.end() && cable->name != kCableSinkName) return Result::success("null");
  if (cable == sinks.end() &&
      !server.load_module(std::string(kCableSinkModule), std::string(kCableSinkArguments), error))
    return Result::failure(kRefused + error);
  bool has_source = false;
  if (!server.has_source(std::string(kCableSourceName), has_source, error)) return Result::failure(kNoAnswer + error);
  if (!has_source && !server.load_module(std::string(kCableSourceModule), std::string(kCableSourceArguments), error))
    return Result::failure(kRefused + error);
  if (!keep_cable(is_pipewire(server_name), error)) return Result::failure(kNotKept + error);
  return Result::success("null");
}

}  // namespace zp::shell
