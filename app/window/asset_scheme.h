#pragma once
// The zp://localhost/ scheme that serves the packed page to the web view.
#include <webkit2/webkit2.h>

#include "context/page_context.h"

namespace zp::window {

inline constexpr const char* kPageScheme = "zp";
inline constexpr const char* kPageOrigin = "zp://localhost";

// Registers the scheme on `context` as secure and CORS-enabled, answering from `page`, which must outlive it.
void registerAssetScheme(WebKitWebContext* context, const context::PageContext& page);

}  // namespace zp::window
