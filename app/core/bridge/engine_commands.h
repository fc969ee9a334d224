#pragma once
// The seven engine commands of the page, each giving the engine's reply line or an error text.
#include <string>

#include "core/bridge/engine_bridge.h"
#include "core/result.h"
#include "core/runtime/worker_pool.h"

namespace zp::shell {

// Runs engine_send on `pool` and waits for it; an exception leaving it becomes its description as the error text.
// Called on a task worker, never on a thread of `pool`.
Result send_blocking(EngineBridge& bridge, WorkerPool& pool, const std::string& command);

// Main thread. {"ok":true,"started":false} whenever the engine runs or was just started; once an engine was started
// it never waits for an exchange.
Result engine_spawn(EngineBridge& bridge);
// Task workers from here on; `pool` carries the exchange.
Result engine_start(EngineBridge& bridge, WorkerPool& pool);
Result engine_set_voice(EngineBridge& bridge, WorkerPool& pool, const std::string& id);
Result engine_get_level(EngineBridge& bridge, WorkerPool& pool);
Result engine_get_latency(EngineBridge& bridge, WorkerPool& pool);
// {"ok":true} without any exchange while the slot holds no engine.
Result engine_stop(EngineBridge& bridge, WorkerPool& pool);
// Starts the engine when needed and sends `json` unchanged.
Result engine_raw(EngineBridge& bridge, WorkerPool& pool, const std::string& json);

}  // namespace zp::shell
