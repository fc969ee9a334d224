/*
 * Turns libpulse's callback queries into calls that return a plain result. Each request hands a
 * new operation to the connection's `finish`, while a callback writes through `userdata` into the
 * caller's variable or a local one. Outputs are reset before the request, so an answer without
 * entries leaves them empty or false. `connect` has to succeed first, because the requests use the
 * connection's context.
 */
#include "core/cable/pulse_client.h"

#include <pulse/introspect.h>

namespace zp::shell {
namespace {

void note_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  // libpulse calls this once per sink with eol 0, then once more with a non-zero eol and no sink.
  if (eol != 0 || !info) return;
  static_cast<std::vector<PulseClient::Sink>*>(userdata)->push_back(
      {info->name ? info->name : "", info->description ? info->description : ""});
}

void note_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  if (eol == 0 && info) *static_cast<bool*>(userdata) = true;
}

// Starts out as a failure, so only a callback with a valid index counts as loaded.
struct Loaded {
  bool answered = false;
  uint32_t index = PA_INVALID_INDEX;
};

void note_loaded(pa_context*, uint32_t index, void* userdata) {
  auto* loaded = static_cast<Loaded*>(userdata);
  loaded->answered = true;
  loaded->index = index;
}

void note_server(pa_context*, const pa_server_info* info, void* userdata) {
  if (info && info->server_name) *static_cast<std::string*>(userdata) = info->server_name;
}

}  // namespace

bool PulseClient::connect(std::string& error) {
  return connection_.connect(error);
}

bool PulseClient::server_name(std::string& name, std::string& error) {
  name.clear();
  return connection_.finish(pa_context_get_server_info(connection_.context, note_server, &name), error);
}

bool PulseClient::sinks(std::vector<Sink>& sinks, std::string& error) {
  sinks.clear();
  return connection_.finish(pa_context_get_sink_info_list(connection_.context, note_sink, &sinks), error);
}

bool PulseClient::has_source(const std::string& name, bool& exists, std::string& error) {
  exists = false;
  // A name the server does not know still completes the lookup, with no entry.
  return connection_.finish(
      pa_context_get_source_info_by_name(connection_.context, name.c_str(), note_source, &exists), error);
}

bool PulseClient::load_module(const std::string& module, const std::string& arguments, std::string& error) {
  Loaded loaded;
  if (!connection_.finish(
          pa_context_load_module(connection_.context, module.c_str(), arguments.c_str(), note_loaded, &loaded), error))
    return false;
  // A finished operation is not yet a loaded module: a refusal arrives as PA_INVALID_INDEX.
  if (loaded.answered && loaded.index != PA_INVALID_INDEX) return true;
  error = connection_.lastError();
  return false;
}

}  // namespace zp::shell
