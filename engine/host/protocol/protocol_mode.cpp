#include "host/protocol/protocol_mode.h"

#include <unistd.h>

#include <cstdint>

#include "host/engine/engine.h"
#include "host/protocol/dispatcher.h"
#include "host/protocol/logf.h"
#include "host/protocol/protocol_loop.h"

namespace {
// The longest legal line: a 30 s sb_play in the engine's format (rate × channels × 120 bytes of samples as base64,
// 4/3 of that) plus 64 KiB for the rest of the command.
size_t longestCommand(const Engine& engine) {
  const uint64_t samplesBytes =
      static_cast<uint64_t>(engine.sampleRate) * static_cast<uint64_t>(engine.channels) * 120u;
  return static_cast<size_t>((samplesBytes + 2) / 3 * 4 + 65536);
}
}  // namespace

int runProtocolMode() {
  Engine engine;
  logf("[engine] bereit — JSON-Protokoll auf stdin/stdout (Pid %lu)", static_cast<unsigned long>(getpid()));
  runProtocolLoop(
      STDIN_FILENO, STDOUT_FILENO, [&engine](const jm::Value& request) { return dispatch(engine, request); },
      [&engine] { return longestCommand(engine); });
  engine.stop();
  return 0;
}
