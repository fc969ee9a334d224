#pragma once
// The path of the running program file.
#include <string>

namespace zp::shell {

// Resolves /proc/self/exe; false with the system's text in `error` when it cannot be read.
bool own_program_path(std::string& path, std::string& error);

}  // namespace zp::shell
