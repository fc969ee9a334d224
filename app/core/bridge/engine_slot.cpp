#include "core/bridge/engine_slot.h"

#include <exception>

namespace zp::shell {

SlotLock::SlotLock(EngineSlot& slot)
    : slot_(slot), lock_(slot.mutex_), exceptions_at_start_(std::uncaught_exceptions()) {}

SlotLock::~SlotLock() {
  if (std::uncaught_exceptions() > exceptions_at_start_) slot_.broken_ = true;
}

EngineSlot& engine_slot() {
  // Never destroyed: detached reader threads and late tasks may outlive static destruction.
  static EngineSlot* slot = new EngineSlot();
  return *slot;
}

}  // namespace zp::shell
