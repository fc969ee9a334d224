#pragma once
// What the page's scheme answers for one request path, without any web-view types.
#include <optional>
#include <string>
#include <string_view>

#include "context/page_context.h"

namespace zp::context {

struct AssetResponse {
  std::string key;   // the asset that answers
  std::string body;  // its decoded bytes
  std::string_view mediaType;
  std::string_view policy;  // the content-security policy header for HTML pages, empty otherwise
};

// Looks the request path up (falling back to "/index.html") and decodes the asset afresh; nothing when the page has
// no index or the stream does not decode.
std::optional<AssetResponse> respondToPath(const PageContext& page, std::string_view requestPath);

}  // namespace zp::context
