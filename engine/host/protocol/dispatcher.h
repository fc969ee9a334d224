#pragma once

#include <string>

#include "host/engine/engine.h"
#include "host/json/json.h"
#include "host/protocol/protocol_loop.h"

// The reply text of one control command (no line feed), or kQuitSentinel for quit.
// Main thread; failures of the engine's own operations (exceptions) pass to the caller.
std::string dispatch(Engine& engine, const jm::Value& request);
