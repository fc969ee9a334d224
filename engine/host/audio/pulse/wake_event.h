#pragma once

// A flag one thread raises and another waits for with a bound, through a kernel event counter: raising it never
// blocks or takes a lock, so a real-time thread may raise it. Neither copied nor moved.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Any thread: raises the flag.
  void raise();
  // Waits at most `timeoutMs` for the flag and lowers it; true when it was raised. Without a kernel counter it sleeps
  // the whole time and reports false, so callers never spin.
  bool wait(int timeoutMs);

 private:
  int fd_ = -1;
};
