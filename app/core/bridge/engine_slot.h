#pragma once
// The slot holding the engine process, and the lock guard that marks it broken.
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "core/bridge/line_channel.h"
#include "core/process/unique_fd.h"

namespace zp::shell {

// The engine process record. Releasing it closes the engine's input and the reply channel; the process lives on.
struct EngineProc {
  pid_t child = -1;
  UniqueFd stdin_pipe;  // writing end of the engine's standard input
  LineReceiver rx;
  bool ended = false;  // the shell killed it after cutting a request short: nothing more is sent to it
};

// One lock over either an engine record or nothing, plus the broken mark set for good when an exception leaves a
// holder of the lock, and the closed mark of the exit clean-up.
class EngineSlot {
 public:
  EngineSlot() = default;
  EngineSlot(const EngineSlot&) = delete;
  EngineSlot& operator=(const EngineSlot&) = delete;

  // Without the lock, for the exit clean-up, which must not wait for an exchange stuck on its engine: the pid of the
  // engine in the slot (-1 for none), and the broken mark.
  pid_t engine_pid() const { return engine_pid_.load(); }
  bool broken() const { return broken_.load(); }

 private:
  friend class SlotLock;
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  std::atomic<pid_t> engine_pid_{-1};
  bool closed_ = false;
  std::optional<EngineProc> engine_;
};

// Text of every use of a broken slot.
inline constexpr const char* kPoisonedText = "poisoned lock: another task failed inside";

// Holds the slot's lock for its life; when it is destroyed by an exception unwinding past it, the slot is broken.
class SlotLock {
 public:
  explicit SlotLock(EngineSlot& slot);
  ~SlotLock();
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;

  bool broken() const { return slot_.broken_; }
  // True after take_for_exit: no engine is started in this slot again.
  bool closed() const { return slot_.closed_; }
  std::optional<EngineProc>& engine() { return slot_.engine_; }
  // Puts a started engine into the empty slot.
  void put(EngineProc engine);
  // Takes the engine out (nothing when there is none) and closes the slot.
  std::optional<EngineProc> take_for_exit();

 private:
  EngineSlot& slot_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_at_start_;
};

// The process-wide slot, created empty on first use from any thread and never destroyed.
EngineSlot& engine_slot();

}  // namespace zp::shell
