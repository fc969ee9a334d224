/*
 * Finds a media type by comparing the lower-cased text after a key's last dot with a fixed table.
 */
#include "context/media_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace zp::context {

std::string_view mediaTypeFor(std::string_view key) {
  // The views point at string literals, so a returned type stays valid after the call.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"woff2", "font/woff2"},
  }};
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension(key.substr(dot + 1));
  // The table holds lower case only, so "PNG" must become "png". The unsigned char parameter
  // matters because std::tolower is undefined for negative values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace zp::context
