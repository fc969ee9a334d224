#include "context/asset_decoder.h"

#include <brotli/decode.h>

#include <memory>

namespace zp::context {

std::optional<std::string> decodeBrotli(std::span<const std::uint8_t> stream, std::size_t expectedSize) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  // One byte of room beyond the expected size, so a longer stream shows as too long instead of stalling.
  std::string out(expectedSize + 1, '\0');
  std::size_t availableIn = stream.size();
  const std::uint8_t* nextIn = stream.data();
  std::size_t availableOut = out.size();
  auto* nextOut = reinterpret_cast<std::uint8_t*>(out.data());
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || availableIn != 0) return std::nullopt;
  const std::size_t produced = out.size() - availableOut;
  if (produced != expectedSize) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace zp::context
