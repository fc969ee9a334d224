/*
 * Runs texts through jm::Parser and compares what was read, written back as canonical text, with
 * the expected text. Most cases are table rows fed to one parameterised test, which also checks
 * the byte position after a successful read and that a failed read leaves the target alone.
 * Further tests probe the nesting limit from both sides, call the single readers directly, and
 * look up members of a parsed object. The parser reads the caller's string in place, so tests
 * reuse one parser by assigning new text and setting pos back to 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "host/json/json.h"

namespace {

using std::string_literals::operator""s;

// Canonical text of a value for comparisons: numbers with %.17g, string bytes outside printable ASCII as \xHH.
std::string dump(const jm::Value& v) {
  // Quotes and backslashes are escaped as well, so a string that contains "," cannot be mistaken
  // for two elements in the dump.
  auto quoted = [](const std::string& s) {
    std::string out = "\"";
    // The unsigned type matters: byte 0xC3 has to reach %02X as 195. As a negative char it would
    // widen to FFFFFFC3, and the five-byte buffer would cut that to \xFF.
    for (unsigned char c : s) {
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
        // Room for the backslash, the x, two digits and the terminating zero.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  };
  switch (v.kind()) {
    case jm::Kind::Null:
      return "null";
    case jm::Kind::Boolean:
      return std::get<bool>(v.data) ? "true" : "false";
    case jm::Kind::Number: {
      char num[32];
      // Seventeen significant digits tell any two different doubles apart, so a wrong last bit
      // shows up. That is why 2E-1 is expected as 0.20000000000000001.
      std::snprintf(num, sizeof num, "%.17g", std::get<double>(v.data));
      return num;
    }
    case jm::Kind::String:
      return quoted(std::get<std::string>(v.data));
    case jm::Kind::Object: {
      std::string out = "{";
      // Members come out in the container's own order, and the tables rely on it:
      // {"b":1,"a":2,"b":3} must dump with a first.
      for (const auto& [key, member] : std::get<jm::Object>(v.data)) {
        // More than the opening brace in the text means a member has already been written, so a
        // comma is due.
        if (out.size() > 1) out += ",";
        out += quoted(key) + ":" + dump(member);
      }
      return out + "}";
    }
    case jm::Kind::Array: {
      std::string out = "[";
      for (const auto& element : std::get<jm::Array>(v.data)) {
        if (out.size() > 1) out += ",";
        out += dump(element);
      }
      return out + "]";
    }
  }
  // Reached only when kind() returns something other than the six kinds handled above.
  return "?";
}

// One table row. The text is a std::string so that it can hold zero bytes. Rows with ok set to
// false carry "" and 0 in the last two fields, which are not looked at then.
struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
  std::string expected;  // dump of the value read, when ok
  std::uint64_t endPos;  // where pos stands after a successful read
};

// GoogleTest finds this through argument-dependent lookup and prints the row's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Every row runs as a test of its own, so an ASSERT that stops one row leaves the others running.
TEST_P(ParseTable, ReadsValue) {
  const ParseCase& c = GetParam();
  jm::Parser p(c.text);
  // The target starts with a string that no row expects, so both a read that writes nothing and a
  // failed read that writes something are noticed.
  jm::Value v(std::string("before"));
  bool ok = p.value(v);
  ASSERT_EQ(ok, c.ok) << dump(v);
  if (ok) {
    EXPECT_EQ(dump(v), c.expected);
    EXPECT_EQ(p.pos, c.endPos);
  } else {
    EXPECT_EQ(dump(v), "\"before\"") << "a failed read must leave the target as it was";
  }
}

// endPos counts bytes from the start of the text and includes leading space, but space after the
// value is not consumed: the row with vertical tabs has 23 bytes and ends at 22. In the key order
// row, the escape becomes bytes C3 A4 and sorts after z (7A), which holds only if keys are
// compared as unsigned bytes.
const ParseCase kStructure[] = {
    {"DuplicateKeyLastWinsAndKeysSorted", R"({"b":1,"a":2,"b":3})", true, R"({"a":2,"b":3})", 19},
    {"KeysOrderedByUnsignedBytes", "{\"\\u00e4\":1,\"z\":2,\"ab\":3,\"a\":4}", true,
     R"({"a":4,"ab":3,"z":2,"\xC3\xA4":1})", 31},
    {"EmptyObject", "{}", true, "{}", 2},
    {"EmptyObjectWithSpace", "{ \t\r\n }", true, "{}", 7},
    {"EmptyArray", "[]", true, "[]", 2},
    {"EmptyArrayWithSpace", "[ \n ]", true, "[]", 5},
    {"NestedInOrder", R"([1,[true,false,null],{"k":"v"}])", true, R"([1,[true,false,null],{"k":"v"}])", 31},
    {"VerticalTabAndFormFeedAreSpace", "\v{\f\"a\"\v:\f1\v,\"b\"\f:[\v]\f}\v", true, R"({"a":1,"b":[]})", 22},
    {"TrailingBytesLeftToCaller", R"({"a":1}x)", true, R"({"a":1})", 7},
    {"CommaBeforeBrace", R"({"a":1,})", false, "", 0},
    {"CommaBeforeBracket", "[1,]", false, "", 0},
    {"MissingComma", "[1 2]", false, "", 0},
    {"MissingColon", R"({"a" 1})", false, "", 0},
    {"KeyNotString", "{1:2}", false, "", 0},
    {"UnclosedObject", R"({"a":1)", false, "", 0},
    {"UnclosedArray", "[1,2", false, "", 0},
    {"NoValue", "", false, "", 0},
    {"OnlySpace", "   ", false, "", 0},
    {"Byte0xA0IsNoSpace",
     "\xA0"
     "1",
     false, "", 0},
};

// A literal is matched by its letters alone, without a look at what follows, so truex reads as
// true and stops at 4. Rejecting the rest is up to the caller.
const ParseCase kLiterals[] = {
    {"True", "true", true, "true", 4},       {"False", " false", true, "false", 6},
    {"Null", "null", true, "null", 4},       {"CutShort", "nul", false, "", 0},
    {"Misspelled", "tru e", false, "", 0},   {"LetterAfterLiteralLeftToCaller", "truex", true, "true", 4},
    {"NanIsNoLiteral", "nan", false, "", 0},
};

// pos follows the characters scanned, not those that contributed to the value: 1e reads as 1 but
// ends at 2, and e5 reads as 0 and ends at 2. Too large a number becomes infinity instead of a
// failure, so code that uses parsed numbers has to expect infinite values. The words inf and nan
// and a leading plus are refused at the first character.
const ParseCase kNumbers[] = {
    {"Integer", "42", true, "42", 2},
    {"Negative", "-1.5e2", true, "-150", 6},
    {"LoneMinusIsZero", "-", true, "0", 1},
    {"LonePointIsZero", ".", true, "0", 1},
    {"MinusPointIsZero", "-.", true, "0", 2},
    {"ExponentWithoutMantissaIsZero", "e5", true, "0", 2},
    {"LeadingZeros", "007", true, "7", 3},
    {"LeadingPoint", ".5", true, "0.5", 2},
    {"TrailingPoint", "5.", true, "5", 2},
    {"EmptyExponent", "1e", true, "1", 2},
    {"SignedEmptyExponent", "1e+", true, "1", 3},
    {"UpperCaseExponent", "2E-1", true, "0.20000000000000001", 4},
    {"Overflow", "1e999", true, "inf", 5},
    {"NegativeOverflow", "-1e999", true, "-inf", 6},
    {"Underflow", "1e-400", true, "0", 6},
    {"Subnormal", "5e-324", true, "4.9406564584124654e-324", 6},
    {"ScanStopsAtSecondPoint", "1.2.3", true, "1.2", 3},
    {"MinusBeforeInfIsZero", "-inf", true, "0", 1},
    {"HexStopsAtX", "0x10", true, "0", 1},
    {"LeadingPlus", "+1", false, "", 0},
    {"Infinity", "inf", false, "", 0},
};

const ParseCase kStrings[] = {
    {"UmlautEscape", R"("\u00e4")", true, R"("\xC3\xA4")", 8},
    {"EuroEscape", R"("\u20ac")", true, R"("\xE2\x82\xAC")", 8},
    {"AsciiEscape", R"("\u0041")", true, R"("A")", 8},
    {"UpperCaseHex", R"("\u00C4")", true, R"("\xC3\x84")", 8},
    {"SimpleEscapes", R"("\"\\\/\b\f\n\r\t")", true, R"("\x22\x5C/\x08\x0C\x0A\x0D\x09")", 18},
    {"EscapedQuotesBetweenRuns", R"("a\"bc\"\\d\\"x")", true, R"("a\x22bc\x22\x5Cd\x5C")", 14},
    {"EscapeRightBeforeClosingQuote", R"("\n")", true, R"("\x0A")", 4},
    {"UnknownEscapeLetter", R"("\x")", false, "", 0},
    {"Unterminated", R"("abc)", false, "", 0},
    {"BackslashAtEnd", R"("a\)", false, "", 0},
    {"ShortUnicodeEscape", R"("\u12")", false, "", 0},
    // The four bytes after "\u" are taken even when one of them is the closing quote.
    {"UnicodeEscapeSwallowsQuote", R"("\u123")", false, "", 0},
    {"StringGoesOnAfterSwallowedQuote", R"("\u123"x")", true, R"("\xC4\xA3x")", 9},
    {"RawTabAndHighBytesKept", "\"a\tb\x80\xFF\"", true, R"("a\x09b\x80\xFF")", 7},
    {"RawZeroByteKept", "\"a\0b\""s, true, R"("a\x00b")", 5},
    // The C library's base-16 reading of the four bytes.
    {"HexWithSpace", R"("\u 41x")", true, R"("A")", 8},
    {"HexWithPrefix", R"("\u0x41")", true, R"("A")", 8},
    {"HexWithPlus", R"("\u+041")", true, R"("A")", 8},
    {"HexStopsAtNonDigit", R"("\u4g00")", true, R"("\x04")", 8},
    {"NoHexDigitsGiveZeroByte", R"("\uzzzz")", true, R"("\x00")", 8},
    {"NegativeWrapsModulo2To32", R"("\u-001")", true, R"("\xFF\xBF\xBF")", 8},
    // Surrogate pairs join into one character; anything else keeps each escape on its own.
    {"SurrogatePair", R"("\ud83d\ude00")", true, R"("\xF0\x9F\x98\x80")", 14},
    {"SurrogatePairUpperCase", R"("\uDBFF\uDFFF")", true, R"("\xF4\x8F\xBF\xBF")", 14},
    {"LoneHighSurrogate", R"("\ud83d")", true, R"("\xED\xA0\xBD")", 8},
    {"HighSurrogateThenLetter", R"("\ud83dx")", true, R"("\xED\xA0\xBDx")", 9},
    {"HighSurrogateThenOtherEscape", R"("\ud83d\n")", true, R"("\xED\xA0\xBD\x0A")", 10},
    {"HighSurrogateThenNonSurrogate", R"("\ud83d\u0041")", true, R"("\xED\xA0\xBDA")", 14},
    {"LowBeforeHigh", R"("\ude00\ud83d")", true, R"("\xED\xB8\x80\xED\xA0\xBD")", 14},
    {"TwoHighsThenLow", R"("\ud83d\ud83d\ude00")", true, R"("\xED\xA0\xBD\xF0\x9F\x98\x80")", 20},
    {"HighSurrogateThenShortEscape", R"("\ud83d\ude0")", false, "", 0},
};

// Puts the row's name into the test name in place of an index. GoogleTest requires these names to
// be unique within a table and to consist of letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<ParseCase>& info) {
  return info.param.name;
}

// Rows run only through an instantiation like these, so a new table needs its own. The prefix
// keeps equal row names in different tables apart.
INSTANTIATE_TEST_SUITE_P(Structure, ParseTable, ::testing::ValuesIn(kStructure), caseName);
INSTANTIATE_TEST_SUITE_P(Literals, ParseTable, ::testing::ValuesIn(kLiterals), caseName);
INSTANTIATE_TEST_SUITE_P(Numbers, ParseTable, ::testing::ValuesIn(kNumbers), caseName);
INSTANTIATE_TEST_SUITE_P(Strings, ParseTable, ::testing::ValuesIn(kStrings), caseName);

// Arrays and objects are tried separately, with kMaxDepth containers accepted and one more refused
// for both.
TEST(JsonNesting, LimitIsExact) {
  for (const char* open : {"[", "{\"k\":"}) {
    std::string close = open[0] == '[' ? "]" : "}";
    // A depth of 2 gives [[0]] or {"k":{"k":0}}; the innermost 0 is a plain value and does not
    // count as a level.
    auto nested = [&](int depth) {
      std::string s;
      for (int i = 0; i < depth; ++i) s += open;
      s += "0";
      for (int i = 0; i < depth; ++i) s += close;
      return s;
    };
    std::string deepest = nested(jm::Parser::kMaxDepth);
    std::string tooDeep = nested(jm::Parser::kMaxDepth + 1);
    jm::Value v;
    jm::Parser ok(deepest);
    EXPECT_TRUE(ok.value(v)) << open;
    EXPECT_EQ(ok.pos, deepest.size());
    jm::Parser fail(tooDeep);
    EXPECT_FALSE(fail.value(v)) << open;
  }
}

TEST(JsonNesting, HundredThousandBracketsFailWithoutOverflow) {
  std::string line(100000, '[');
  jm::Parser p(line);
  jm::Value v;
  EXPECT_FALSE(p.value(v));
  // v was created as Null, and the failed read has to leave it so.
  EXPECT_EQ(v.kind(), jm::Kind::Null);
}

TEST(JsonNesting, DepthIsGivenBackAfterEachContainer) {
  // Siblings must not add up towards the limit, and neither must reads that failed deep inside.
  std::string line = "[";
  // No more than three containers are open at a time here. A count that was not lowered on leaving
  // a container would pass the limit long before the end of the line.
  for (int i = 0; i < 3 * jm::Parser::kMaxDepth; ++i) line += "[[]],";
  // The 0 stands after the last comma, because a comma right before the bracket is refused.
  line += "0]";
  jm::Parser p(line);
  jm::Value v;
  ASSERT_TRUE(p.value(v));

  // Fails at the bracket after the comma, with three arrays still open. p sees the new text
  // because it refers to line and holds no copy.
  line = "[[[1,]";
  for (int i = 0; i < 2 * jm::Parser::kMaxDepth; ++i) {
    // A failed read does not rewind by itself, so the caller sets pos before trying again.
    p.pos = 0;
    ASSERT_FALSE(p.value(v));
  }
  // Uses the full depth, so even one level lost in the failed reads above would make this read
  // fail.
  line = std::string(jm::Parser::kMaxDepth, '[') + std::string(jm::Parser::kMaxDepth, ']');
  p.pos = 0;
  EXPECT_TRUE(p.value(v));
}

// Unlike value(), str() decodes straight into the target. After a failure the target is unchanged
// only if no opening quote was found; otherwise it holds what was decoded up to the error.
TEST(JsonParserReaders, StringReaderReportsProgressAndLeavesTargetWithoutQuote) {
  std::string target = "untouched";
  std::string noQuote = "  abc";
  jm::Parser a(noQuote);
  EXPECT_FALSE(a.str(target));
  EXPECT_EQ(target, "untouched");

  std::string badEscape = R"( "abc\q")";
  jm::Parser b(badEscape);
  EXPECT_FALSE(b.str(target));
  EXPECT_EQ(target, "abc");

  std::string good = R"(  "x\ty" rest)";
  jm::Parser c(good);
  EXPECT_TRUE(c.str(target));
  EXPECT_EQ(target, "x\ty");
  // Two spaces and the six source characters of the string, closing quote included; the escape
  // counts as two.
  EXPECT_EQ(c.pos, 8u);
}

// value() skips leading space before it picks a reader, so number() expects pos to stand on the
// first character of the number already.
TEST(JsonParserReaders, NumberReaderDoesNotSkipSpace) {
  std::string text = " 1";
  jm::Parser p(text);
  jm::Value v;
  EXPECT_FALSE(p.number(v));
  p.pos = 1;
  EXPECT_TRUE(p.number(v));
  EXPECT_EQ(std::get<double>(v.data), 1.0);
}

TEST(JsonParserReaders, ContainerReadersRequireTheirBracket) {
  std::string text = " [1] ";
  jm::Value v;
  jm::Parser p(text);
  EXPECT_FALSE(p.object(v));
  // The failed object() call may have moved past the space, so array() gets a fresh start. It
  // skips that space itself and ends at 4, behind the bracket.
  p.pos = 0;
  EXPECT_TRUE(p.array(v));
  EXPECT_EQ(p.pos, 4u);
  EXPECT_EQ(dump(v), "[1]");
}

TEST(JsonValue, MemberLookUps) {
  std::string text = R"({"cmd":"status","n":3,"b":true,"list":[1],"s":"x"})";
  jm::Parser p(text);
  jm::Value v;
  ASSERT_TRUE(p.value(v));

  EXPECT_EQ(v.get("cmd").str(""), "status");
  // str() does not convert: a number or a boolean gives the default, the same as a missing member
  // does.
  EXPECT_EQ(v.get("n").str("dflt"), "dflt");
  EXPECT_EQ(v.get("b").str("dflt"), "dflt");
  EXPECT_EQ(v.get("missing").kind(), jm::Kind::Null);
  EXPECT_EQ(v.get("missing").str("dflt"), "dflt");
  EXPECT_EQ(v.get("n").kind(), jm::Kind::Number);
  EXPECT_EQ(std::get<double>(v.get("n").data), 3.0);
  // get() looks up object keys only. On an array "0" is not an index, and on strings and Null it
  // gives Null as well, so look-ups can be chained without checking the kind.
  EXPECT_EQ(v.get("list").get("0").kind(), jm::Kind::Null);
  EXPECT_EQ(v.get("s").get("x").kind(), jm::Kind::Null);
  EXPECT_EQ(jm::Value().get("x").kind(), jm::Kind::Null);
}

}  // namespace
