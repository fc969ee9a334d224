#include "host/json/json.h"

#include <locale.h>
#include <cstdlib>
#include <cstring>

namespace jm {

Value Value::get(const std::string& key) const {
  if (const Object* members = std::get_if<Object>(&data)) {
    auto it = members->find(key);
    if (it != members->end()) return it->second;
  }
  return Value();
}

std::string Value::str(const std::string& fallback) const {
  if (const std::string* s = std::get_if<std::string>(&data)) return *s;
  return fallback;
}

namespace {

// The conversions read numbers by the "C" locale's rules whatever the process locale says.
locale_t cLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

bool isSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Counts one level of container nesting for as long as it lives.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

// The value of the four bytes after "\u" as the C library reads them in base 16: leading white space, a sign and a
// 0x prefix are taken, reading stops at the first other byte, and a negative value wraps modulo 2^32.
std::uint32_t hexQuad(const char* bytes) {
  char quad[5] = {bytes[0], bytes[1], bytes[2], bytes[3], '\0'};
  return static_cast<std::uint32_t>(strtoul_l(quad, nullptr, 16, cLocale()));
}

bool isHighSurrogate(std::uint32_t v) {
  return v >= 0xD800 && v <= 0xDBFF;
}

bool isLowSurrogate(std::uint32_t v) {
  return v >= 0xDC00 && v <= 0xDFFF;
}

// Appends v in UTF-8, at most three bytes; a value beyond 0xFFFF (only a wrapped negative escape gives one) keeps
// just the low bits of each byte.
void appendUtf8(std::string& out, std::uint32_t v) {
  if (v <= 0x7F) {
    out += static_cast<char>(v);
  } else if (v <= 0x7FF) {
    out += static_cast<char>(0xC0 | (v >> 6));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (v >> 12));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
}

void appendSupplementary(std::string& out, std::uint32_t high, std::uint32_t low) {
  std::uint32_t cp = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  out += static_cast<char>(0xF0 | (cp >> 18));
  out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

double toDouble(const std::string& digits) {
  return strtod_l(digits.c_str(), nullptr, cLocale());
}

}  // namespace

void Parser::skipSpace() {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
}

bool Parser::literal(const char* word, Value&& result, Value& target) {
  std::size_t n = std::strlen(word);
  if (text.size() - pos < n || text.compare(pos, n, word) != 0) return false;
  pos += n;
  target = std::move(result);
  return true;
}

bool Parser::value(Value& target) {
  skipSpace();
  char c = pos < text.size() ? text[pos] : '\0';
  switch (c) {
    case '{':
      return object(target);
    case '[':
      return array(target);
    case '"': {
      std::string s;
      if (!str(s)) return false;
      target = Value(std::move(s));
      return true;
    }
    case 't':
      return literal("true", Value(true), target);
    case 'f':
      return literal("false", Value(false), target);
    case 'n':
      return literal("null", Value(), target);
    default:
      return number(target);
  }
}

bool Parser::object(Value& target) {
  skipSpace();
  if (pos >= text.size() || text[pos] != '{') return false;
  DepthGuard level(depth_);
  if (depth_ > kMaxDepth) return false;
  ++pos;
  Object members;
  skipSpace();
  if (pos < text.size() && text[pos] == '}') {
    ++pos;
    target = Value(std::move(members));
    return true;
  }
  for (;;) {
    std::string key;
    if (!str(key)) return false;
    skipSpace();
    if (pos >= text.size() || text[pos] != ':') return false;
    ++pos;
    Value member;
    if (!value(member)) return false;
    members.insert_or_assign(std::move(key), std::move(member));
    skipSpace();
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
      continue;
    }
    if (pos < text.size() && text[pos] == '}') {
      ++pos;
      target = Value(std::move(members));
      return true;
    }
    return false;
  }
}

bool Parser::array(Value& target) {
  skipSpace();
  if (pos >= text.size() || text[pos] != '[') return false;
  DepthGuard level(depth_);
  if (depth_ > kMaxDepth) return false;
  ++pos;
  Array elements;
  skipSpace();
  if (pos < text.size() && text[pos] == ']') {
    ++pos;
    target = Value(std::move(elements));
    return true;
  }
  for (;;) {
    Value element;
    if (!value(element)) return false;
    elements.push_back(std::move(element));
    skipSpace();
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
      continue;
    }
    if (pos < text.size() && text[pos] == ']') {
      ++pos;
      target = Value(std::move(elements));
      return true;
    }
    return false;
  }
}

bool Parser::unicodeEscape(std::string& target) {
  if (text.size() - pos < 4) return false;
  std::uint32_t v = hexQuad(text.data() + pos);
  pos += 4;
  // A high surrogate directly followed by a low one is one character beyond the 16-bit range.
  if (isHighSurrogate(v) && text.size() - pos >= 6 && text[pos] == '\\' && text[pos + 1] == 'u') {
    std::uint32_t low = hexQuad(text.data() + pos + 2);
    if (isLowSurrogate(low)) {
      pos += 6;
      appendSupplementary(target, v, low);
      return true;
    }
  }
  appendUtf8(target, v);
  return true;
}

bool Parser::str(std::string& target) {
  skipSpace();
  if (pos >= text.size() || text[pos] != '"') return false;
  ++pos;
  target.clear();
  // Plain bytes up to the next quote or backslash go in as one run, found with memchr: the soundboard payload is
  // megabytes of such bytes. The next quote is searched again only once an escape has consumed it, so every byte
  // is scanned once.
  const char* base = text.data();
  std::size_t quote = 0;
  for (;;) {
    if (quote < pos) {
      const void* q = std::memchr(base + pos, '"', text.size() - pos);
      quote = q ? static_cast<const char*>(q) - base : text.size();
    }
    const void* b = std::memchr(base + pos, '\\', quote - pos);
    std::size_t stop = b ? static_cast<const char*>(b) - base : quote;
    if (stop == text.size()) {
      target.append(text, pos, std::string::npos);
      pos = text.size();
      return false;
    }
    target.append(text, pos, stop - pos);
    pos = stop + 1;
    if (text[stop] == '"') return true;
    if (pos >= text.size()) return false;
    char letter = text[pos++];
    switch (letter) {
      case '"':
        target += '"';
        break;
      case '\\':
        target += '\\';
        break;
      case '/':
        target += '/';
        break;
      case 'b':
        target += '\b';
        break;
      case 'f':
        target += '\f';
        break;
      case 'n':
        target += '\n';
        break;
      case 'r':
        target += '\r';
        break;
      case 't':
        target += '\t';
        break;
      case 'u':
        if (!unicodeEscape(target)) return false;
        break;
      default:
        return false;
    }
  }
}

bool Parser::number(Value& target) {
  std::uint64_t start = pos;
  auto digits = [this] {
    while (pos < text.size() && isDigit(text[pos])) ++pos;
  };
  if (pos < text.size() && text[pos] == '-') ++pos;
  digits();
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    digits();
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    digits();
  }
  if (pos == start) return false;
  // Only the scanned bytes are converted: the text behind them (say "inf" after a lone minus) must not be.
  target = Value(toDouble(text.substr(start, pos - start)));
  return true;
}

}  // namespace jm
