#pragma once
// Brotli decoding of one packed asset.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zp::context {

// The decoded bytes of one complete Brotli stream of exactly `expectedSize` bytes; nothing when the stream is
// corrupt, ends early, has input left over or decodes to another size.
std::optional<std::string> decodeBrotli(std::span<const std::uint8_t> stream, std::size_t expectedSize);

}  // namespace zp::context
