/*
 * Lists devices by sending three asynchronous queries over a temporary connection and running its
 * loop until all have ended or the time-out passes. The callbacks fire inside that loop, on the
 * calling thread, and fill query objects on the stack. A failed connection throws, while a failed
 * query merely leaves its part of the listing empty.
 */
#include "host/audio/pulse/pulse_backend.h"

#include <pulse/introspect.h>

#include <stdexcept>

#include "host/audio/pulse/pulse_connection.h"
#include "host/audio/pulse/pulse_stream_port.h"

namespace {

// One list query: collects until the end marker; a failed query leaves nothing.
struct ListQuery {
  std::vector<ZpEndpoint> endpoints;
  bool done = false;

  void add(int eol, const char* id, const char* name) {
    // A negative `eol` reports an error: entries received so far are dropped, so a partial list
    // does not pass for a whole one.
    if (eol < 0) endpoints.clear();
    if (eol != 0) {
      done = true;
      return;
    }
    endpoints.push_back({id ? id : "", name ? name : ""});
  }
};

struct Defaults {
  std::string input;
  std::string output;
  bool done = false;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<ListQuery*>(userdata);
  // `info` may be read only while `eol` is 0, hence the order of the tests. A source that monitors
  // a sink carries that sink's index.
  if (eol == 0 && info->monitor_of_sink != PA_INVALID_INDEX) return;
  query->add(eol, eol == 0 ? info->name : nullptr, eol == 0 ? info->description : nullptr);
}

void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  static_cast<ListQuery*>(userdata)->add(eol, eol == 0 ? info->name : nullptr, eol == 0 ? info->description : nullptr);
}

void onServer(pa_context*, const pa_server_info* info, void* userdata) {
  auto* defaults = static_cast<Defaults*>(userdata);
  // A failed query arrives with a null `info`; it still counts as done, with both names empty.
  if (info) {
    defaults->input = info->default_source_name ? info->default_source_name : "";
    defaults->output = info->default_sink_name ? info->default_sink_name : "";
  }
  defaults->done = true;
}

}  // namespace

ZpEndpointListing PulseBackend::listEndpoints() {
  PulseConnection connection;
  std::string detail;
  if (!connection.connect(detail)) throw std::runtime_error("Verbindung zum Audio-Server fehlgeschlagen: " + detail);

  ListQuery sources;
  ListQuery sinks;
  Defaults defaults;
  pa_operation* operations[] = {
      pa_context_get_source_info_list(connection.context, onSource, &sources),
      pa_context_get_sink_info_list(connection.context, onSink, &sinks),
      pa_context_get_server_info(connection.context, onServer, &defaults),
  };
  // The three queries share one time-out; a context that fails completes none of them.
  connection.runUntil(
      [&] {
        for (pa_operation* operation : operations) {
          // A null operation is a request the library refused to start; it counts as ended, or the
          // wait would last the full time-out.
          if (operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) return false;
        }
        return true;
      },
      PulseConnection::Clock::now() + PulseConnection::kTimeout);
  for (pa_operation* operation : operations) {
    if (!operation) continue;
    // Cancelling guarantees that the callback no longer runs, which matters because it would write
    // into locals that die before the connection does.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }

  ZpEndpointListing listing;
  if (sources.done) listing.inputs = std::move(sources.endpoints);
  if (sinks.done) listing.outputs = std::move(sinks.endpoints);
  if (defaults.done) {
    listing.defaultInput = defaults.input;
    listing.defaultOutput = defaults.output;
  }
  return listing;
}

std::unique_ptr<ZpRenderPort> PulseBackend::makeRenderPort() {
  return std::make_unique<PulseRenderPort>();
}

std::unique_ptr<ZpCapturePort> PulseBackend::makeCapturePort() {
  return std::make_unique<PulseCapturePort>();
}
