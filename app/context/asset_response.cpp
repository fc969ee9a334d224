/*
 * Answers a request path by resolving it to an asset, decoding that asset and adding its media
 * type and, where it applies, the policy.
 */
#include "context/asset_response.h"

#include "context/asset_decoder.h"
#include "context/asset_path.h"
#include "context/media_type.h"

namespace zp::context {

std::optional<AssetResponse> respondToPath(const PageContext& page, std::string_view requestPath) {
  const PackedAsset* asset = resolveAsset(page, requestPath);
  if (asset == nullptr) return std::nullopt;
  std::optional<std::string> body = decodeBrotli(compressedBytes(page, *asset), asset->size);
  if (!body) return std::nullopt;
  // Key and type come from the asset found, so an unknown "/x.png" answered by the index is
  // labelled as HTML.
  AssetResponse response{std::string(asset->key), std::move(*body), mediaTypeFor(asset->key), {}};
  for (const InlineScriptHashes& html : page.inlineHashes) {
    if (html.page == asset->key) response.policy = page.policy;
  }
  return response;
}

}  // namespace zp::context
