#pragma once
// Starting the engine into its slot and exchanging one request line for one reply line with it.
#include <chrono>
#include <string>

#include "core/bridge/engine_slot.h"
#include "core/result.h"

namespace zp::shell {

struct BridgeSettings {
  std::string fallback_engine;                   // used when nothing lies beside the program; empty for none
  std::chrono::milliseconds first_wait{15000};   // for the reply
  std::chrono::milliseconds second_wait{20000};  // for a late reply after the first wait failed
};

// What follows "Engine stdin: " when the engine has not taken a whole request within the first wait.
inline constexpr const char* kWriteTimeoutText = "Zeitüberschreitung beim Schreiben";

class EngineBridge {
 public:
  EngineBridge(EngineSlot& slot, BridgeSettings settings);

  // Starts the engine when the slot holds none (a dead one stays); blocks for the lock and the start. Any thread.
  Result spawn_engine();
  // Writes `command` and a line feed within the first wait, returns the next reply line; blocks up to twice the first
  // wait plus the second wait, plus the lock.
  // Never starts the engine. Any thread (a blocking one: see send_blocking).
  Result engine_send(const std::string& command);
  // Exit clean-up: kills the engine, takes it out of the slot, waits for it and closes the slot; a broken slot is
  // left alone. An exchange under way fails at once with its engine gone, so this never waits long for the lock.
  void exit_cleanup();

  EngineSlot& slot() { return slot_; }

 private:
  EngineSlot& slot_;
  BridgeSettings settings_;
};

// The process-wide bridge over engine_slot(), with the product's waits; the build tree's engine is its fallback only
// while the running program lies in the build tree.
EngineBridge& process_bridge();

}  // namespace zp::shell
