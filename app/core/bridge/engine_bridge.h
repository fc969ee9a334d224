#pragma once
// Starting the engine into its slot and exchanging one request line for one reply line with it.
#include <chrono>
#include <functional>
#include <string>
#include <utility>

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
// Every request after the engine was ended because one reached it only in part.
inline constexpr const char* kEngineEndedText = "Engine beendet: eine Anfrage kam nur zum Teil an";

class EngineBridge {
 public:
  EngineBridge(EngineSlot& slot, BridgeSettings settings);

  // Starts the engine when the slot holds none (a dead one stays). Once an engine was started it answers at once,
  // without waiting for an exchange's lock; a first start blocks for the lock and the start. Any thread.
  Result spawn_engine();
  // Writes `command` and a line feed within the first wait, returns the next reply line; blocks up to twice the first
  // wait plus the second wait, plus the lock. A request cut short by the wait kills the engine, which stays in the
  // slot: every later request fails at once with kEngineEndedText.
  // Never starts the engine. Any thread (a blocking one: see send_blocking).
  Result engine_send(const std::string& command);
  // `listener` hears, on the engine's reader thread, that an engine started after this call has ended: its output
  // closed (it ended by itself, was killed, or was killed by engine_send). Set it before the first start.
  void on_engine_ended(std::function<void()> listener) { ended_listener_ = std::move(listener); }
  // Exit clean-up: kills the engine, takes it out of the slot, waits for it and closes the slot; a broken slot is
  // left alone. An exchange under way fails at once with its engine gone, so this never waits long for the lock.
  void exit_cleanup();

  EngineSlot& slot() { return slot_; }

 private:
  EngineSlot& slot_;
  BridgeSettings settings_;
  std::function<void()> ended_listener_;
};

// The process-wide bridge over engine_slot(), with the product's waits; the build tree's engine is its fallback only
// while the running program lies in the build tree.
EngineBridge& process_bridge();

}  // namespace zp::shell
