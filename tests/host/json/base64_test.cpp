#include "host/json/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string decode(std::string_view text) {
  const std::vector<uint8_t> bytes = base64Decode(text);
  return std::string(bytes.begin(), bytes.end());
}
}  // namespace

TEST(Base64, DecodesLeniently) {
  struct Case {
    std::string text, bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},  // missing padding
      {"TQ==", "M"},
      {"T", ""},             // six bits make no byte
      {"TW\r\nFu", "Man"},   // line breaks skipped
      {" T W F u ", "Man"},  // spaces skipped
      {"TW-F_u", "Man"},     // URL-safe symbols are not in the alphabet
      {"TW\xc3\xa4"
       "Fu",
       "Man"},             // bytes of 0x80 and above skipped
      {"TWE=TWFu", "Ma"},  // nothing after '=' is read
      {"=TWFu", ""},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAAAAAAAAAA=", std::string(8, '\0')},
      {"AACAPw==", std::string("\0\0\x80\x3f", 4)},  // six symbols make four bytes: one float sample
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.text), c.bytes) << c.text;
}

TEST(Base64, RoundTripsEveryByteValue) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  bytes += "xy";  // a last group of two bytes
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = 0;
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  EXPECT_EQ(decode(text), bytes);
}
