#pragma once
// The system's own description of an error number.
#include <string>

namespace zp::shell {

// Thread-safe strerror.
std::string system_text(int error_number);

}  // namespace zp::shell
