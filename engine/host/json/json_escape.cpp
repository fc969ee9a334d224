#include <cstdio>

#include "host/json/json.h"

namespace jm {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool inRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// Length of the well-formed UTF-8 sequence that starts at text[i] (lead byte >= 0x80), or 0 when it is ill-formed;
// `consumed` then counts the bytes of its maximal subpart, which become one replacement character.
std::size_t sequenceLength(const std::string& text, std::size_t i, std::size_t& consumed) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  unsigned char secondLow = 0x80, secondHigh = 0xBF;
  if (inRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (inRange(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // overlong below U+0800
    if (lead == 0xED) secondHigh = 0x9F;  // UTF-16 surrogates
  } else if (inRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;   // overlong below U+10000
    if (lead == 0xF4) secondHigh = 0x8F;  // beyond U+10FFFF
  }
  consumed = 1;
  if (length == 0) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return 0;
    unsigned char c = static_cast<unsigned char>(text[i + k]);
    bool fits = k == 1 ? inRange(c, secondLow, secondHigh) : inRange(c, 0x80, 0xBF);
    if (!fits) return 0;
    consumed = k + 1;
  }
  return length;
}

}  // namespace

std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t consumed = 0;
      std::size_t length = sequenceLength(text, i, consumed);
      if (length > 0) {
        out.append(text, i, length);
        i += length;
      } else {
        out += kReplacement;
        i += consumed;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char code[7];
          std::snprintf(code, sizeof code, "\\u%04x", c);
          out += code;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out;
}

}  // namespace jm
