/*
 * Turns the page's commands into request lines and runs each exchange on a worker pool while the
 * caller blocks on a future. Start, voice and raw requests first make sure the slot holds an
 * engine; level and latency requests fail without one.
 */
#include "core/bridge/engine_commands.h"

#include <exception>
#include <future>
#include <memory>

#include "core/bridge/set_voice_text.h"

namespace zp::shell {
namespace {

Result spawn_then_send(EngineBridge& bridge, WorkerPool& pool, const std::string& command) {
  Result started = bridge.spawn_engine();
  if (!started.ok) return started;
  return send_blocking(bridge, pool, command);
}

}  // namespace

Result send_blocking(EngineBridge& bridge, WorkerPool& pool, const std::string& command) {
  // Shared with the task, which may still be finishing set_value when get() has already returned
  // here and this function's locals are gone.
  auto done = std::make_shared<std::promise<Result>>();
  std::future<Result> result = done->get_future();
  pool.post([&bridge, command, done] {
    try {
      done->set_value(bridge.engine_send(command));
    } catch (const std::exception& failure) {
      // The handlers set a value too, so the waiting caller gets a failed Result instead of an
      // exception.
      done->set_value(Result::failure(failure.what()));
    } catch (...) {
      done->set_value(Result::failure("unbekannter Fehler in der Engine-Anfrage"));
    }
  });
  return result.get();
}

Result engine_spawn(EngineBridge& bridge) {
  Result started = bridge.spawn_engine();
  if (!started.ok) return started;
  return Result::success(R"({"ok":true,"started":false})");
}

Result engine_start(EngineBridge& bridge, WorkerPool& pool) {
  return spawn_then_send(bridge, pool, R"({"cmd":"start"})");
}

Result engine_set_voice(EngineBridge& bridge, WorkerPool& pool, const std::string& id) {
  return spawn_then_send(bridge, pool, set_voice_text(id));
}

Result engine_get_level(EngineBridge& bridge, WorkerPool& pool) {
  return send_blocking(bridge, pool, R"({"cmd":"get_level"})");
}

Result engine_get_latency(EngineBridge& bridge, WorkerPool& pool) {
  return send_blocking(bridge, pool, R"({"cmd":"get_latency"})");
}

Result engine_stop(EngineBridge& bridge, WorkerPool& pool) {
  {
    // The lock must be released before the exchange: engine_send takes the same mutex on a pool
    // thread while this thread waits for it, which would deadlock. Should the engine leave the
    // slot in between, engine_send reports that itself.
    SlotLock lock(bridge.slot());
    if (lock.broken()) return Result::failure(kPoisonedText);
    if (!lock.engine()) return Result::success(R"({"ok":true})");
  }
  return send_blocking(bridge, pool, R"({"cmd":"stop"})");
}

Result engine_raw(EngineBridge& bridge, WorkerPool& pool, const std::string& json) {
  return spawn_then_send(bridge, pool, json);
}

}  // namespace zp::shell
