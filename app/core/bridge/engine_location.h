#pragma once
// Where the engine program is looked for.
#include <string>

namespace zp::shell {

// `<folder of program_path>/resources/engine/engine` when a file or folder exists there, else `fallback`. An empty
// `program_path` (the program's own path could not be had) also gives `fallback`.
std::string locate_engine(const std::string& program_path, const std::string& fallback);

// True when a file or folder exists at `path`.
bool path_exists(const std::string& path);

}  // namespace zp::shell
