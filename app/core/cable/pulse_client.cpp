#include "core/cable/pulse_client.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>

#include <thread>

namespace zp::shell {
namespace {

using Clock = std::chrono::steady_clock;

struct Lookup {
  bool found = false;
};

template <typename Info>
void note_found(pa_context*, const Info* info, int eol, void* userdata) {
  if (eol == 0 && info) static_cast<Lookup*>(userdata)->found = true;
}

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

PulseClient::~PulseClient() {
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_mainloop_free(loop_);
}

bool PulseClient::connect() {
  loop_ = pa_mainloop_new();
  if (!loop_) return false;
  context_ = pa_context_new(pa_mainloop_get_api(loop_), "Zirpomat");
  if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  const auto deadline = Clock::now() + kTimeout;
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state) || Clock::now() >= deadline) return false;
    iterate(deadline);
  }
}

bool PulseClient::server_name(std::string& name) {
  name.clear();
  return finish(pa_context_get_server_info(context_, note_server, &name));
}

bool PulseClient::has_sink(const std::string& name, bool& exists) {
  Lookup lookup;
  const bool answered =
      finish(pa_context_get_sink_info_by_name(context_, name.c_str(), note_found<pa_sink_info>, &lookup));
  exists = lookup.found;
  return answered;
}

bool PulseClient::has_source(const std::string& name, bool& exists) {
  Lookup lookup;
  const bool answered =
      finish(pa_context_get_source_info_by_name(context_, name.c_str(), note_found<pa_source_info>, &lookup));
  exists = lookup.found;
  return answered;
}

bool PulseClient::load_module(const std::string& module, const std::string& arguments, std::string& error) {
  Loaded loaded;
  const bool answered =
      finish(pa_context_load_module(context_, module.c_str(), arguments.c_str(), note_loaded, &loaded));
  if (answered && loaded.answered && loaded.index != PA_INVALID_INDEX) return true;
  error = answered && loaded.answered ? last_error() : "Zeitüberschreitung";
  return false;
}

bool PulseClient::finish(pa_operation* operation) {
  if (!operation) return false;
  const auto deadline = Clock::now() + kTimeout;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && Clock::now() < deadline) iterate(deadline);
  const pa_operation_state_t state = pa_operation_get_state(operation);
  if (state == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return state == PA_OPERATION_DONE;
}

void PulseClient::iterate(Clock::time_point deadline) {
  const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (remaining.count() <= 0) return;
  // A failed loop would return at once: wait out the time instead of spinning.
  if (pa_mainloop_prepare(loop_, static_cast<int>(remaining.count())) < 0 || pa_mainloop_poll(loop_) < 0 ||
      pa_mainloop_dispatch(loop_) < 0) {
    std::this_thread::sleep_until(deadline);
  }
}

std::string PulseClient::last_error() const {
  return pa_strerror(pa_context_errno(context_));
}

}  // namespace zp::shell
