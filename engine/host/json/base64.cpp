/*
 * Decodes base64 through a 256-entry table built at compile time, gathering six bits per character
 * and emitting a byte as soon as eight are there.
 */
#include "host/json/base64.h"

#include <array>

namespace {
constexpr uint8_t kSkip = 0xFF;

constexpr std::array<uint8_t, 256> makeTable() {
  std::array<uint8_t, 256> table{};
  table.fill(kSkip);
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<uint8_t>(i);
    table['a' + i] = static_cast<uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<uint8_t>(52 + i);
  table['+'] = 62;
  table['/'] = 63;
  return table;
}

constexpr std::array<uint8_t, 256> kTable = makeTable();
}  // namespace

std::vector<uint8_t> base64Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(3 * text.size() / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    if (c == '=') break;
    const uint8_t v = kTable[c];
    if (v == kSkip) continue;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      // Keeps just the bits not yet output: "TW" gives 19 and 22, so acc is 1238; 77 goes out and
      // 6 stays.
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}
