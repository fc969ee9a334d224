/*
 * Decodes a string one sequence at a time and stops at the first ill-formed one; an empty string
 * passes.
 */
#pragma once

#include <cstddef>
#include <string>

namespace zpfuzz {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool validUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    unsigned lowest;
    unsigned code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, lowest = 0x80, code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, lowest = 0x800, code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, lowest = 0x10000, code = c & 0x07u;
    } else {
      return false;
    }
    // Checked before the loop indexes s[i + k]: a lead byte with extra 1 in last place leaves 1 <=
    // 1 and fails.
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0u) != 0x80u) return false;
      code = code << 6 | (t & 0x3Fu);
    }
    // The bytes E0 80 80 decode to 0, below 0x800, so they count as overlong.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace zpfuzz
