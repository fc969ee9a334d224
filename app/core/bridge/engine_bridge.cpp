#include "core/bridge/engine_bridge.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "core/bridge/engine_location.h"
#include "core/bridge/reader_thread.h"
#include "core/process/child_process.h"
#include "core/process/pipe_write.h"
#include "core/process/program_path.h"

namespace zp::shell {

EngineBridge::EngineBridge(EngineSlot& slot, BridgeSettings settings) : slot_(slot), settings_(std::move(settings)) {
  ignore_sigpipe();
}

Result EngineBridge::spawn_engine() {
  // The page asks at every document load, on the main thread, while an exchange may hold the lock for half a minute.
  if (slot_.broken()) return Result::failure(kPoisonedText);
  if (slot_.engine_pid() != -1) return Result::success("");
  SlotLock lock(slot_);
  if (lock.broken()) return Result::failure(kPoisonedText);
  if (lock.engine()) return Result::success("");
  if (lock.closed()) return Result::failure("Engine läuft nicht");  // the program is ending: start nothing new

  std::string program_path, ignored;
  if (!own_program_path(program_path, ignored)) program_path.clear();
  const std::string path = locate_engine(program_path, settings_.fallback_engine);
  if (!path_exists(path)) return Result::failure("engine nicht gefunden: " + path);

  PipedChild child;
  std::string error;
  if (!spawn_piped(path, child, error)) return Result::failure("engine Start fehlgeschlagen: " + error);

  auto [sender, receiver] = make_line_channel();
  try {
    start_reader_thread(std::move(child.output), std::move(sender), ended_listener_);
  } catch (const std::system_error& failure) {
    kill_and_wait(child.pid);
    return Result::failure(std::string("engine Start fehlgeschlagen: ") + failure.what());
  }
  lock.put(EngineProc{child.pid, std::move(child.input), std::move(receiver)});
  return Result::success("");
}

Result EngineBridge::engine_send(const std::string& command) {
  SlotLock lock(slot_);
  if (lock.broken()) return Result::failure(kPoisonedText);
  if (!lock.engine()) return Result::failure("Engine läuft nicht");
  EngineProc& engine = *lock.engine();
  if (engine.ended) return Result::failure(kEngineEndedText);

  engine.rx.discard_waiting();  // late replies to requests given up earlier
  // An engine that stops reading would otherwise hold this write, and the lock with it, for ever.
  const auto deadline = std::chrono::steady_clock::now() + settings_.first_wait;
  std::string error;
  size_t sent = 0;
  WriteStatus written = write_all_before(engine.stdin_pipe.get(), command, deadline, error, sent);
  if (written == WriteStatus::written) written = write_all_before(engine.stdin_pipe.get(), "\n", deadline, error, sent);
  if (written != WriteStatus::written && sent > 0) {
    // The engine would read the next request glued to the rest of this one, and answer the wrong requests.
    kill_child(engine.child);
    engine.ended = true;
  }
  if (written == WriteStatus::timed_out) return Result::failure(std::string("Engine stdin: ") + kWriteTimeoutText);
  if (written == WriteStatus::failed) return Result::failure("Engine stdin: " + error);
  std::string reply;
  const ReceiveStatus first = engine.rx.receive_for(settings_.first_wait, reply);
  if (first == ReceiveStatus::line) return Result::success(std::move(reply));
  std::string late;
  engine.rx.receive_for(settings_.second_wait, late);  // a late reply ends this wait and is dropped
  return Result::failure(std::string("Engine-Antwort Timeout: ") + receive_failure_text(first));
}

void EngineBridge::exit_cleanup() {
  // An exchange may hold the lock on an engine that neither reads nor answers: ended first, the engine makes the
  // exchange fail at once, so the lock comes free and the program ends.
  if (!slot_.broken()) kill_child(slot_.engine_pid());
  SlotLock lock(slot_);
  if (lock.broken()) return;
  std::optional<EngineProc> engine = lock.take_for_exit();
  if (!engine) return;
  kill_and_wait(engine->child);
}

namespace {

// The build tree's engine, for a program in the build tree only: an installed program runs nothing but the engine
// beside it, never a file at a path of the machine it was built on.
std::string fallback_engine_of_this_program() {
  std::string program_path, ignored;
  if (!own_program_path(program_path, ignored)) return "";
  return lies_inside(program_path, ZP_BUILD_TREE) ? ZP_ENGINE_FALLBACK : "";
}

}  // namespace

EngineBridge& process_bridge() {
  // Never destroyed, like the slot it works on.
  static EngineBridge* bridge = new EngineBridge(engine_slot(), BridgeSettings{fallback_engine_of_this_program()});
  return *bridge;
}

}  // namespace zp::shell
