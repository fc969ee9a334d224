#pragma once
// The set-voice control command built from a voice id.
#include <string>
#include <string_view>

namespace zp::shell {

// `{"cmd":"set_voice","id":"…"}` with every double quote removed from `id` and the rest escaped as the engine's own
// escaper does (\\ \n \r \t, other bytes below 0x20 as \u00xx in lower case, everything else unchanged).
std::string set_voice_text(std::string_view id);

}  // namespace zp::shell
