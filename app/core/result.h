#pragma once
// Outcome of a shell operation: a text on success, a German error text on failure.
#include <string>
#include <utility>

namespace zp::shell {

struct Result {
  bool ok = false;
  std::string text;  // the value on success, the error text on failure

  static Result success(std::string value) { return {true, std::move(value)}; }
  static Result failure(std::string error) { return {false, std::move(error)}; }
};

}  // namespace zp::shell
