#pragma once
// The path of the program file as it was installed.
#include <string>

namespace zp::shell {

// /proc/self/exe without the " (deleted)" the kernel adds once the file was replaced (an upgrade) or removed while
// the program runs; a file that really bears that name keeps it. False with the system's text when unreadable.
bool installed_program_path(std::string& path, std::string& error);

}  // namespace zp::shell
