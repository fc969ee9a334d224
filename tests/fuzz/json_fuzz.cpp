// jm::Parser and jm::escape on arbitrary bytes. Every reader must stop inside the text, and a string that the
// reader returns as valid UTF-8 must survive escaping and reading again. The escaper's output is checked against an
// independent JSON parser.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/utf8.h"
#include "host/json/json.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The text quoted and escaped, read back by both parsers.
void roundTrip(const std::string& s) {
  const std::string escaped = jm::escape(s);
  require(zpfuzz::validUtf8(escaped));
  const std::string quoted = "\"" + escaped + "\"";

  jm::Parser parser(quoted);
  std::string back;
  require(parser.str(back));
  require(parser.pos == quoted.size());

  const nlohmann::json independent = nlohmann::json::parse(quoted, nullptr, false);
  require(independent.is_string());
  if (zpfuzz::validUtf8(s)) {
    require(back == s);
    require(independent.get<std::string>() == s);
  } else {
    // Ill-formed input comes back as the same well-formed text from both readers.
    require(back == independent.get<std::string>());
  }
}

// Every string of a parsed tree, keys included, goes through the round trip.
void roundTripStrings(const jm::Value& value, int depth) {
  if (depth > 8) return;
  switch (value.kind()) {
    case jm::Kind::String:
      roundTrip(std::get<std::string>(value.data));
      break;
    case jm::Kind::Object:
      for (const auto& [key, member] : std::get<jm::Object>(value.data)) {
        roundTrip(key);
        roundTripStrings(member, depth + 1);
      }
      break;
    case jm::Kind::Array:
      for (const jm::Value& element : std::get<jm::Array>(value.data)) roundTripStrings(element, depth + 1);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Its own heap block of exactly the text and its terminator, so a read beyond them is caught.
  const std::string text(reinterpret_cast<const char*>(data), size);

  {
    jm::Parser parser(text);
    jm::Value value;
    if (parser.value(value)) roundTripStrings(value, 0);
    require(parser.pos <= text.size());
  }
  {
    jm::Parser parser(text);
    jm::Value value;
    parser.object(value);
    require(parser.pos <= text.size());
  }
  {
    jm::Parser parser(text);
    jm::Value value;
    parser.array(value);
    require(parser.pos <= text.size());
  }
  {
    jm::Parser parser(text);
    std::string s;
    if (parser.str(s)) roundTrip(s);
    require(parser.pos <= text.size());
  }
  {
    jm::Parser parser(text);
    jm::Value value;
    parser.number(value);
    require(parser.pos <= text.size());
  }
  roundTrip(text);
  return 0;
}
