#pragma once
// Where the engine program is looked for.
#include <string>

namespace zp::shell {

// `<folder of program_path>/resources/engine/engine` when a file or folder exists there or `fallback` is empty, else
// `fallback`. An empty `program_path` (the program's own path could not be had) gives `fallback`.
std::string locate_engine(const std::string& program_path, const std::string& fallback);

// True when `path` lies somewhere inside `folder` (both taken with their links resolved).
bool lies_inside(const std::string& path, const std::string& folder);

// True when a file or folder exists at `path`.
bool path_exists(const std::string& path);

}  // namespace zp::shell
