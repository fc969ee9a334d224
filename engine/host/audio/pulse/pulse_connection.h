#pragma once

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

// One client connection to the PulseAudio server with a main loop of its own; the engine's streams and the shell's
// cable set-up both use it. Not thread-safe: one thread at a time drives it (the handing over between threads is
// ordered by thread start and join); `wakeup` excepted.
class PulseConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // How long connecting, and each later round trip with the server, may take unless the caller gives its own bound.
  static constexpr std::chrono::milliseconds kTimeout{2000};

  // The text for a connection or request that ran out of time.
  static constexpr const char* kTimeoutText = "Zeitüberschreitung";

  explicit PulseConnection(std::chrono::milliseconds timeout = kTimeout) : timeout(timeout) {}
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Connects to the server (never starting one) within `timeout`; false with the server's reason in `detail`.
  bool connect(std::string& detail);

  // Iterates the loop until `done()` holds or `deadline` passes; true when `done()` held.
  bool runUntil(const std::function<bool()>& done, Clock::time_point deadline);

  // Waits for server events at most until `deadline` and dispatches them. When the loop itself fails, sleeps until
  // the deadline instead, so a caller that repeats this never spins.
  void iterate(Clock::time_point deadline);

  // Completes `operation` (which may be null) within `timeout`, or cancels it; true when it completed. Unrefs it.
  bool finish(pa_operation* operation);

  // The same; on failure `detail` holds the server's reason, or kTimeoutText when it did not answer in time.
  bool finish(pa_operation* operation, std::string& detail);

  // Dispatches the server events that have arrived, without waiting for more.
  void dispatchPending();

  // Any thread: makes a running iterate return early.
  void wakeup();

  // The server's text for the last failure of this connection.
  std::string lastError() const;

  const std::chrono::milliseconds timeout;
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
};
