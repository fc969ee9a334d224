#pragma once
// Strict UTF-8 validation.
#include <string_view>

namespace zp::shell {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace zp::shell
