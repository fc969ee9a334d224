/*
 * Guards the engine record with one mutex and keeps its pid in an atomic beside it for readers
 * without the lock.
 */
#include "core/bridge/engine_slot.h"

#include <exception>
#include <utility>

namespace zp::shell {

SlotLock::SlotLock(EngineSlot& slot)
    : slot_(slot), lock_(slot.mutex_), exceptions_at_start_(std::uncaught_exceptions()) {}

SlotLock::~SlotLock() {
  // Comparing with the count at construction lets a guard created during unwinding end normally
  // without breaking the slot. The mark is set while lock_ is still held.
  if (std::uncaught_exceptions() > exceptions_at_start_) slot_.broken_ = true;
}

void SlotLock::put(EngineProc engine) {
  slot_.engine_pid_ = engine.child;
  slot_.engine_.emplace(std::move(engine));
}

std::optional<EngineProc> SlotLock::take_for_exit() {
  slot_.closed_ = true;
  slot_.engine_pid_ = -1;
  return std::exchange(slot_.engine_, std::nullopt);
}

EngineSlot& engine_slot() {
  // Never destroyed: detached reader threads and late tasks may outlive static destruction.
  static EngineSlot* slot = new EngineSlot();
  return *slot;
}

}  // namespace zp::shell
