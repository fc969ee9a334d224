#include "core/bridge/engine_bridge.h"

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
  SlotLock lock(slot_);
  if (lock.broken()) return Result::failure(kPoisonedText);
  if (lock.engine()) return Result::success("");

  std::string program_path, ignored;
  if (!own_program_path(program_path, ignored)) program_path.clear();
  const std::string path = locate_engine(program_path, settings_.fallback_engine);
  if (!path_exists(path)) return Result::failure("engine nicht gefunden: " + path);

  PipedChild child;
  std::string error;
  if (!spawn_piped(path, child, error)) return Result::failure("engine Start fehlgeschlagen: " + error);

  auto [sender, receiver] = make_line_channel();
  try {
    start_reader_thread(std::move(child.output), std::move(sender));
  } catch (const std::system_error& failure) {
    kill_and_wait(child.pid);
    return Result::failure(std::string("engine Start fehlgeschlagen: ") + failure.what());
  }
  lock.engine().emplace(EngineProc{child.pid, std::move(child.input), std::move(receiver)});
  return Result::success("");
}

Result EngineBridge::engine_send(const std::string& command) {
  SlotLock lock(slot_);
  if (lock.broken()) return Result::failure(kPoisonedText);
  if (!lock.engine()) return Result::failure("Engine läuft nicht");
  EngineProc& engine = *lock.engine();

  engine.rx.discard_waiting();  // late replies to requests given up earlier
  std::string error;
  if (!write_all(engine.stdin_pipe.get(), command, error) || !write_all(engine.stdin_pipe.get(), "\n", error)) {
    return Result::failure("Engine stdin: " + error);
  }
  std::string reply;
  const ReceiveStatus first = engine.rx.receive_for(settings_.first_wait, reply);
  if (first == ReceiveStatus::line) return Result::success(std::move(reply));
  std::string late;
  engine.rx.receive_for(settings_.second_wait, late);  // a late reply ends this wait and is dropped
  return Result::failure(std::string("Engine-Antwort Timeout: ") + receive_failure_text(first));
}

void EngineBridge::exit_cleanup() {
  SlotLock lock(slot_);
  if (lock.broken()) return;
  std::optional<EngineProc> engine = std::move(lock.engine());
  lock.engine().reset();
  if (!engine) return;
  kill_and_wait(engine->child);
}

EngineBridge& process_bridge() {
  // Never destroyed, like the slot it works on.
  static EngineBridge* bridge = new EngineBridge(engine_slot(), BridgeSettings{ZP_ENGINE_FALLBACK});
  return *bridge;
}

}  // namespace zp::shell
