#pragma once
// The slot holding the engine process, and the lock guard that marks it broken.
#include <sys/types.h>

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
};

// One lock over either an engine record or nothing, plus the broken mark set for good when an exception leaves a
// holder of the lock.
class EngineSlot {
 public:
  EngineSlot() = default;
  EngineSlot(const EngineSlot&) = delete;
  EngineSlot& operator=(const EngineSlot&) = delete;

 private:
  friend class SlotLock;
  std::mutex mutex_;
  bool broken_ = false;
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
  std::optional<EngineProc>& engine() { return slot_.engine_; }

 private:
  EngineSlot& slot_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_at_start_;
};

// The process-wide slot, created empty on first use from any thread and never destroyed.
EngineSlot& engine_slot();

}  // namespace zp::shell
