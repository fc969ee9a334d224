#pragma once
// The shell command that makes the virtual cable on the user's own audio server and keeps it there.
#include "core/result.h"

namespace zp::shell {

// When no sink passes the engine's cable rule, makes the sink `zp_cable`, then the source `zp_cable_out` over it when
// missing, and keeps both for the server's next start (PipeWire drop-in or the user's default.pa); a cable of
// another maker that the engine already finds is left alone and nothing is kept. Value "null". Fails with
// "Kein Audio-Server erreichbar: " or "Audio-Server antwortet nicht: " + the server's reason, "Virtuelles Kabel
// konnte nicht eingerichtet werden: " + the server's text, or, when the cable was made but the configuration cannot
// be written, a text saying it lasts only until the server restarts. Blocks for at most a few seconds per server
// request: run it on a worker thread. Calls from several threads run one after the other.
Result setup_cable();

}  // namespace zp::shell
