/*
 * Checks that jm::escape turns any bytes into text that may stand between the quotes of a JSON
 * string. Two tables fix the exact output for control characters and for well-formed and
 * ill-formed UTF-8. Seeded random strings then go through escape and back through a JSON reader.
 * Well-formed text must return unchanged, whereas ill-formed bytes are replaced on the way, so for
 * those only the validity of the result is checked.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "host/json.h"

namespace {

using std::string_literals::operator""s;

// U+FFFD, the replacement character, in its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

// The escaped text as a JSON string literal; appended step by step, since GCC 12 at -O3 reports a false overlap
// (-Wrestrict) for a literal + std::string&& concatenation.
std::string quoted(const std::string& escaped) {
  std::string literal = "\"";
  literal += escaped;
  literal += '"';
  return literal;
}

// The input is a std::string because some rows contain a zero byte, at which a plain C string
// would end.
struct EscapeCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.name;
}

class EscapeTable : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTable, Escapes) {
  EXPECT_EQ(jm::escape(GetParam().input), GetParam().expected);
}

const EscapeCase kControls[] = {
    {"QuoteBackslashLineFeedControl", "a\"b\\c\nd\x01", R"(a\"b\\c\nd\u0001)"},
    {"CarriageReturnAndTab", "\r\t", R"(\r\t)"},
    {"BackspaceAsUnicode", "\b", R"(\u0008)"},
    {"ZeroByte", "x\0y"s, R"(x\u0000y)"},
    {"UnitSeparator", "\x1f", R"(\u001f)"},
    {"SlashAndDeletePass", "/\x7f", "/\x7f"},
    {"Empty", "", ""},
};

// How many replacements appear depends on how far the bytes could still have begun a valid
// character. F0 9F 98 is the start of one, so the three bytes become a single U+FFFD. After E0, a
// byte 80 is not allowed, so E0 80 80 breaks at once and gives three. A byte that ends a broken
// sequence is examined afresh, which is why the quote after C3 is still escaped.
const EscapeCase kUtf8[] = {
    {"UmlautPasses", "Gr\xC3\xBC\xC3\x9F", "Gr\xC3\xBC\xC3\x9F"},
    {"ThreeBytePasses", "\xE2\x82\xAC", "\xE2\x82\xAC"},
    {"FourBytePasses", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"HighestCharacterPasses", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"NoncharacterPasses", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
    {"SmallestOfEachLengthPass", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"},
    // Each maximal part of an ill-formed sequence becomes one replacement character.
    {"StrayContinuation", "a\x80z", "a" + kFffd + "z"},
    {"ByteFF", "\xFF", kFffd},
    {"OverlongTwoByte", "\xC0\x80", kFffd + kFffd},
    {"OverlongC1", "\xC1\xBF", kFffd + kFffd},
    {"OverlongThreeByte", "\xE0\x80\x80", kFffd + kFffd + kFffd},
    {"OverlongFourByte", "\xF0\x80\x80\x80", kFffd + kFffd + kFffd + kFffd},
    {"EncodedSurrogate", "\xED\xA0\xBD", kFffd + kFffd + kFffd},
    {"BeyondUnicode", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
    {"LeadF5", "\xF5\x80", kFffd + kFffd},
    {"TruncatedAtEnd", "x\xE2\x82", "x" + kFffd},
    {"TruncatedFourByteAtEnd", "\xF0\x9F\x98", kFffd},
    {"TruncatedBeforeAscii",
     "\xE2\x82"
     "A",
     kFffd + "A"},
    {"TruncatedBeforeQuote", "\xC3\"", kFffd + "\\\""},
    {"TruncatedBeforeNewLead", "\xE2\xC3\xA4", kFffd + "\xC3\xA4"},
};

std::string caseName(const ::testing::TestParamInfo<EscapeCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Controls, EscapeTable, ::testing::ValuesIn(kControls), caseName);
INSTANTIATE_TEST_SUITE_P(Utf8, EscapeTable, ::testing::ValuesIn(kUtf8), caseName);

// Random text drawn from whole characters of every UTF-8 length plus control bytes.
std::string randomValidText(std::mt19937& rng) {
  // The length counts characters, so a text has up to 48 bytes. ASCII takes two of the five kinds,
  // which leaves room for control bytes and quotes among the longer characters.
  std::uniform_int_distribution<int> kind(0, 4), length(0, 12);
  // The ranges meet where UTF-8 grows by a byte, so each distribution yields characters of one
  // length.
  std::uniform_int_distribution<std::uint32_t> ascii(0, 0x7F), two(0x80, 0x7FF), three(0x800, 0xFFFF),
      four(0x10000, 0x10FFFF);
  std::string out;
  for (int n = length(rng); n > 0; --n) {
    std::uint32_t cp = 0;
    switch (kind(rng)) {
      case 0:
      case 1:
        cp = ascii(rng);
        break;
      case 2:
        cp = two(rng);
        break;
      case 3:
        // Surrogates are not characters and have no valid UTF-8 form. escape would replace them
        // and the round trip would fail, so they are drawn again.
        do cp = three(rng);
        while (cp >= 0xD800 && cp <= 0xDFFF);
        break;
      default:
        cp = four(rng);
    }
    // Splits the code point into groups of six bits behind a lead byte. For 0x20AC that is E0 | 2,
    // 80 | 02 and 80 | 2C, giving E2 82 AC.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

TEST(JsonEscapeRoundTrip, ValidTextComesBackThroughAnIndependentReaderAndOurs) {
  // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    std::string text = randomValidText(rng);
    const std::string literal = quoted(jm::escape(text));
    // A mistake that escape and jm::Parser had in common would cancel out in a round trip between
    // the two; an independent reader exposes it.
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), text) << literal;
    jm::Parser p(literal);
    jm::Value v;
    ASSERT_TRUE(p.value(v)) << literal;
    EXPECT_EQ(p.pos, literal.size());
    EXPECT_EQ(v.str("?"), text);
  }
}

TEST(JsonEscapeRoundTrip, ArbitraryBytesAlwaysGiveValidUtf8) {
  std::mt19937 rng(11);
  // Draws int and casts later, because the standard does not allow character types for this
  // distribution.
  std::uniform_int_distribution<int> byte(0, 255), length(0, 16);
  for (int i = 0; i < 20000; ++i) {
    std::string bytes;
    for (int n = length(rng); n > 0; --n) bytes += static_cast<char>(byte(rng));
    const std::string literal = quoted(jm::escape(bytes));
    // accept() returns false where parse() would throw, so the loop goes on and the failing bytes
    // are printed.
    EXPECT_TRUE(nlohmann::json::accept(literal)) << testing::PrintToString(bytes);
  }
}

TEST(JsonEscapeRoundTrip, DecodedLoneSurrogateStaysInTheStringButLeavesRepliesValid) {
  // Inside the raw string the surrogate is still escape text of six characters. The parser turns
  // it into the bytes ED A0 BD, which are not valid UTF-8.
  std::string line = R"({"id":"x\ud83d"})";
  jm::Parser p(line);
  jm::Value v;
  ASSERT_TRUE(p.value(v));
  std::string id = v.get("id").str("");
  EXPECT_EQ(id, "x\xED\xA0\xBD");
  // escape replaces these three bytes one by one, so a reader of the reply sees x followed by
  // three replacement characters and not the original id.
  std::string reply = "{\"ok\":true,\"voice\":\"" + jm::escape(id) + "\"}";
  EXPECT_EQ(nlohmann::json::parse(reply)["voice"], "x" + kFffd + kFffd + kFffd);
}

}  // namespace
