#pragma once
// The packed page as the build compiled it into the program: compressed assets, script hashes and the policy.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zp::context {

// One file of the page: its key ("/index.html", "/assets/x.png") and its Brotli stream inside the blob.
struct PackedAsset {
  std::string_view key;
  std::size_t offset;
  std::size_t compressedSize;
  std::size_t size;  // bytes after decoding
};

// The hash sources of one HTML page's inline scripts; the page's response carries the policy.
struct InlineScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct PageContext {
  const unsigned char* blob;
  std::span<const PackedAsset> assets;               // sorted by key
  std::span<const std::string_view> scriptHashes;    // "'sha256-…'" of every script, in key order
  std::span<const InlineScriptHashes> inlineHashes;  // one entry per HTML page
  std::string_view policy;                           // the content-security policy, script hashes included
  std::string_view accountOrigin;                    // as written into index.html's account meta element
};

// The compressed bytes of one asset of `page`.
inline std::span<const std::uint8_t> compressedBytes(const PageContext& page, const PackedAsset& asset) {
  return {reinterpret_cast<const std::uint8_t*>(page.blob) + asset.offset, asset.compressedSize};
}

// The product's page, packed from src/ by the build.
const PageContext& packedPage();

}  // namespace zp::context
