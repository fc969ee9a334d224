#pragma once
// How a request path names an asset of the page.
#include <string>
#include <string_view>

#include "context/page_context.h"

namespace zp::context {

inline constexpr std::string_view kIndexKey = "/index.html";

// The asset key a request path asks for: a trailing "/" removed, percent-decoded, empty meaning "/index.html".
std::string assetKeyFor(std::string_view requestPath);

// The asset stored under exactly `key`, or nullptr.
const PackedAsset* findAsset(const PageContext& page, std::string_view key);

// The asset a request path is answered with: its own entry, else "/index.html" (nullptr only without an index).
const PackedAsset* resolveAsset(const PageContext& page, std::string_view requestPath);

}  // namespace zp::context
