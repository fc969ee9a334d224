#pragma once
// The thread that turns an engine's standard output into reply lines.
#include "core/bridge/line_channel.h"
#include "core/process/unique_fd.h"

namespace zp::shell {

// Starts a detached thread reading `output` in 8192-byte pieces and sending each line without its line end (LF, or
// CR LF) into `sender`. It stops at the end of the output, on a read error, on a line that is not UTF-8, or when the
// receiver is gone; it then closes `output` and drops `sender`. Throws std::system_error when the thread cannot start
// (both are then released).
void start_reader_thread(UniqueFd output, LineSender sender);

}  // namespace zp::shell
