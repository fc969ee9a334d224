/*
 * Drives a private PulseAudio main loop by hand, so callbacks run only on the thread that is
 * iterating it. `connect` and `finish` both wait through `runUntil`, which alternates a check of
 * the condition with one bounded iteration. Requests need a connected context; a `connect` that
 * fails midway leaves what it built to the destructor.
 */
#include "host/audio/pulse/pulse_connection.h"

#include <pulse/error.h>

#include <thread>

namespace {

constexpr int kMaxPendingRounds = 64;

void sleepUntil(PulseConnection::Clock::time_point deadline) {
  std::this_thread::sleep_until(deadline);
}

}  // namespace

PulseConnection::~PulseConnection() {
  // The context uses the loop's API, so it must go before the loop. Either may be null after a
  // failed `connect`.
  if (context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  if (loop) pa_mainloop_free(loop);
}

bool PulseConnection::connect(std::string& detail) {
  loop = pa_mainloop_new();
  if (!loop) {
    detail = "Hauptschleife nicht angelegt";
    return false;
  }
  context = pa_context_new(pa_mainloop_get_api(loop), "Zirpomat");
  if (!context) {
    detail = "Client-Kontext nicht angelegt";
    return false;
  }
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    detail = lastError();
    return false;
  }
  const bool settled = runUntil(
      [this] {
        const pa_context_state_t state = pa_context_get_state(context);
        // A failed or terminated context ends the wait as well, since it would never become ready.
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      Clock::now() + timeout);
  if (!settled) {
    detail = kTimeoutText;
    return false;
  }
  if (pa_context_get_state(context) != PA_CONTEXT_READY) {
    detail = lastError();
    return false;
  }
  return true;
}

bool PulseConnection::runUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  // The condition is tested before the clock, so a result that is already there counts even past
  // the deadline.
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    iterate(deadline);
  }
  return true;
}

void PulseConnection::iterate(Clock::time_point deadline) {
  const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  // A negative time-out would make the loop block without limit, so an expired deadline must not
  // reach it.
  if (remaining.count() <= 0) return;
  if (pa_mainloop_prepare(loop, static_cast<int>(remaining.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
      pa_mainloop_dispatch(loop) < 0) {
    sleepUntil(deadline);
  }
}

bool PulseConnection::finish(pa_operation* operation) {
  std::string ignored;
  return finish(operation, ignored);
}

bool PulseConnection::finish(pa_operation* operation, std::string& detail) {
  // The library refuses to start a request on a failed context and says why in its error number.
  if (!operation) {
    detail = lastError();
    return false;
  }
  const bool done = runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
                             Clock::now() + timeout);
  // After this the callback cannot fire any more, so callers may pass pointers to their own locals
  // as its user data.
  if (!done) pa_operation_cancel(operation);
  // An operation can also stop running because it was cancelled, for example when the context
  // failed; only DONE is a success.
  const bool completed = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  if (!completed) detail = done ? lastError() : kTimeoutText;
  return completed;
}

void PulseConnection::dispatchPending() {
  if (!loop) return;
  // One iteration reads what the socket holds and leaves the rest of a message to the next; a bound keeps a server
  // that never stops talking from holding the caller.
  for (int round = 0; round < kMaxPendingRounds && pa_mainloop_iterate(loop, 0, nullptr) > 0; ++round) {
  }
}

void PulseConnection::wakeup() {
  if (loop) pa_mainloop_wakeup(loop);
}

std::string PulseConnection::lastError() const {
  return context ? pa_strerror(pa_context_errno(context)) : "unbekannter Fehler";
}
