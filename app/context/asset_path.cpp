/*
 * Turns a request path into an asset key and looks it up by binary search, answering with the
 * index when the path has no entry of its own.
 */
#include "context/asset_path.h"

#include <algorithm>

namespace zp::context {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digits inside the text: "%41" gives 4 * 16 + 1 = 65, "A", while a final
    // "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::string assetKeyFor(std::string_view requestPath) {
  // One slash is removed before decoding, so "/" ends up empty and means the index, while "/a%2F"
  // keeps its decoded slash as "/a/".
  if (requestPath.ends_with('/')) requestPath.remove_suffix(1);
  std::string key = percentDecoded(requestPath);
  if (key.empty()) return std::string(kIndexKey);
  if (key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

const PackedAsset* findAsset(const PageContext& page, std::string_view key) {
  // Needs the assets sorted by key. The search gives the first key not below the wanted one, so a
  // missing key lands on a neighbour or the end, hence the check for equality.
  const auto it = std::lower_bound(page.assets.begin(), page.assets.end(), key,
                                   [](const PackedAsset& asset, std::string_view k) { return asset.key < k; });
  return it != page.assets.end() && it->key == key ? &*it : nullptr;
}

const PackedAsset* resolveAsset(const PageContext& page, std::string_view requestPath) {
  if (const PackedAsset* own = findAsset(page, assetKeyFor(requestPath))) return own;
  return findAsset(page, kIndexKey);
}

}  // namespace zp::context
