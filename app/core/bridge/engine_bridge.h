#pragma once
// Starting the engine into its slot and exchanging one request line for one reply line with it.
#include <chrono>
#include <string>

#include "core/bridge/engine_slot.h"
#include "core/result.h"

namespace zp::shell {

struct BridgeSettings {
  std::string fallback_engine;                   // used when nothing lies beside the program
  std::chrono::milliseconds first_wait{15000};   // for the reply
  std::chrono::milliseconds second_wait{20000};  // for a late reply after the first wait failed
};

class EngineBridge {
 public:
  EngineBridge(EngineSlot& slot, BridgeSettings settings);

  // Starts the engine when the slot holds none (a dead one stays); blocks for the lock and the start. Any thread.
  Result spawn_engine();
  // Writes `command` and a line feed, returns the next reply line; blocks up to first + second wait plus the lock.
  // Never starts the engine. Any thread (a blocking one: see send_blocking).
  Result engine_send(const std::string& command);
  // Exit clean-up: takes the engine out of the slot, kills it and waits for it; a broken slot is left alone.
  void exit_cleanup();

  EngineSlot& slot() { return slot_; }

 private:
  EngineSlot& slot_;
  BridgeSettings settings_;
};

// The process-wide bridge over engine_slot(), with the product's waits and the build tree's engine as fallback.
EngineBridge& process_bridge();

}  // namespace zp::shell
