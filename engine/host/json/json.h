#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

// The engine's small JSON reader: one control line into a tree of values, plus the escaper for reply strings.
// Holds no shared state; values are used on one thread.
namespace jm {

class Value;

// Members ordered by bytewise comparison of the keys (std::string compares its bytes as unsigned).
using Object = std::map<std::string, Value>;
using Array = std::vector<Value>;

// Index of each kind, as held by Value::data.
enum class Kind { Null = 0, Boolean = 1, Number = 2, String = 3, Object = 4, Array = 5 };

// One JSON value of exactly one kind; a default-constructed value is null; copies copy the whole tree.
class Value {
 public:
  Value() = default;
  explicit Value(bool b) : data(b) {}
  explicit Value(double d) : data(d) {}
  explicit Value(std::string s) : data(std::move(s)) {}
  // Would silently pick the bool constructor.
  Value(const char*) = delete;
  explicit Value(Object o) : data(std::move(o)) {}
  explicit Value(Array a) : data(std::move(a)) {}

  // The kind of the content; callers that want a number test for Kind::Number and take std::get<double>(data).
  Kind kind() const { return static_cast<Kind>(data.index()); }

  // A copy of the member `key` when this is an object holding it; null otherwise.
  Value get(const std::string& key) const;

  // A copy of the string when this is a string; a copy of `fallback` for every other kind.
  std::string str(const std::string& fallback) const;

  std::variant<std::monostate, bool, double, std::string, Object, Array> data;
};

// Reads JSON from `text` starting at `pos`. Every reader returns false at the first byte that does not fit; a Value
// target is then left as it was, and `pos` stands where reading stopped. Containers nest at most kMaxDepth deep.
class Parser {
 public:
  static constexpr int kMaxDepth = 256;

  // `text` is not copied and must outlive the parser.
  explicit Parser(const std::string& text) : text(text) {}
  Parser(std::string&&) = delete;

  // Skips white space and reads any value; bytes after the value are the caller's concern.
  bool value(Value& target);
  // Skips white space and reads an object; a repeated key keeps its last value.
  bool object(Value& target);
  // Skips white space and reads an array.
  bool array(Value& target);
  // Skips white space and reads a string literal into `target` (cleared once the opening quote is seen; on failure
  // it holds what was read so far).
  bool str(std::string& target);
  // Reads a number at `pos` without skipping white space (prefix rules of the C library's decimal conversion).
  bool number(Value& target);

  const std::string& text;
  std::uint64_t pos = 0;

 private:
  void skipSpace();
  bool literal(const char* word, Value&& result, Value& target);
  bool unicodeEscape(std::string& target);

  int depth_ = 0;
};

// `text` escaped for use between the quotes of a JSON string; ill-formed UTF-8 becomes U+FFFD, so the result is
// always valid UTF-8.
std::string escape(const std::string& text);

}  // namespace jm
