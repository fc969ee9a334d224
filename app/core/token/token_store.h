#pragma once
// Where the account's session token is kept between runs.
#include <optional>
#include <string>

namespace zp::shell {

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // Each call blocks its (task) thread until the store answers; false with a German text in `error`.
  virtual bool store(const std::string& token, std::string& error) = 0;
  // `token` empty when none is stored.
  virtual bool load(std::optional<std::string>& token, std::string& error) = 0;
  // Removing a token that is not there succeeds.
  virtual bool clear(std::string& error) = 0;
};

}  // namespace zp::shell
