#pragma once
// Media types of the page's files.
#include <string_view>

namespace zp::context {

// The media type for a file name by its extension (case-insensitive); "application/octet-stream" when unknown.
std::string_view mediaTypeFor(std::string_view key);

}  // namespace zp::context
