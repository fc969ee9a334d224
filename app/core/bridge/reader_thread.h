#pragma once
// The thread that turns an engine's standard output into reply lines.
#include <functional>

#include "core/bridge/line_channel.h"
#include "core/process/unique_fd.h"

namespace zp::shell {

// Starts a detached thread reading `output` in 8192-byte pieces and sending each line without its line end (LF, or
// CR LF) into `sender`. It stops at the end of the output, on a read error, on a line that is not UTF-8, or when the
// receiver is gone; it then closes `output` and drops `sender`. At the end of the output or on a read error (the engine
// has ended) it then calls `output_ended`, when given, on that thread. Throws std::system_error when the thread cannot
// start (all three are then released).
void start_reader_thread(UniqueFd output, LineSender sender, std::function<void()> output_ended);

}  // namespace zp::shell
