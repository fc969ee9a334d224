#pragma once
// Writing a whole file so that a reader never sees half of it.
#include <string>

namespace zp::shell {

// Writes `text` to `path` through a temporary file of a unique name beside it and a rename, making missing
// folders; false with the system's text in `error`, the old file then unchanged. Two writers at once each succeed,
// the last rename wins. Blocks for the file operations only.
bool replace_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace zp::shell
