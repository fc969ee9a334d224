#include "window/shell_message.h"

#include <algorithm>

namespace zp::window {
namespace {

// A length beyond any soundboard line is not reserved ahead; the pieces still add up.
constexpr size_t kMaxReserve = size_t{64} << 20;

}  // namespace

ShellMessage ShellMessageReader::read(std::string text) {
  ShellMessage message;
  // JSON text holds no raw line feed, so the first one ends the head.
  const size_t headEnd = text.find('\n');
  const auto bodyStart = headEnd == std::string::npos ? text.end() : text.begin() + headEnd;
  message.head = nlohmann::json::parse(text.begin(), bodyStart, nullptr, false);
  if (!message.head.is_object()) return message;
  const auto kind = message.head.find("kind");
  const bool piece = kind != message.head.end() && *kind == "args";
  const bool invoke = kind != message.head.end() && *kind == "invoke";
  if (!piece && !invoke) return message;
  if (headEnd != std::string::npos) text.erase(0, headEnd + 1);
  if (headEnd == std::string::npos) text.clear();
  if (piece) {
    // The whole length comes with every piece: one allocation for the whole text, not one per doubling.
    const auto length = message.head.find("length");
    if (pieces_.empty() && length != message.head.end() && length->is_number_unsigned()) {
      pieces_.reserve(std::min<size_t>(length->get<size_t>(), kMaxReserve));
    }
    pieces_ += text;
  } else if (pieces_.empty()) {
    message.argsJson = std::move(text);
  } else {
    message.argsJson = std::move(pieces_.append(text));
    pieces_.clear();
  }
  return message;
}

bool looksLikeJsonObject(const std::string& json) {
  const size_t first = json.find_first_not_of(" \t\r\n");
  return first != std::string::npos && json[first] == '{';
}

}  // namespace zp::window
