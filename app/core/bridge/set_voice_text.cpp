/*
 * Builds the engine's set-voice line in one pass over the id's bytes, so that no id can end the
 * JSON string early or break the line in two.
 */
#include "core/bridge/set_voice_text.h"

namespace zp::shell {

std::string set_voice_text(std::string_view id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = R"({"cmd":"set_voice","id":")";
  for (const char c : id) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        break;
      case '\\':
        text += "\\\\";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      default:
        if (byte < 0x20) {
          text += "\\u00";
          text += kHex[byte >> 4];
          text += kHex[byte & 0xF];
        } else {
          text += c;
        }
    }
  }
  text += "\"}";
  return text;
}

}  // namespace zp::shell
