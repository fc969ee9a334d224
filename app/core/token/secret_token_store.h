#pragma once
// The token in the desktop's Secret Service (schema "com.zirpomat.app.Token"), through libsecret.
#include <chrono>

#include "core/token/token_store.h"

namespace zp::shell {

class SecretTokenStore : public TokenStore {
 public:
  // Every call gives up after `wait` (an unlock prompt nobody answers would block for good). Never on the main thread.
  explicit SecretTokenStore(std::chrono::milliseconds wait = std::chrono::seconds(30)) : wait_(wait) {}

  bool store(const std::string& token, std::string& error) override;
  bool load(std::optional<std::string>& token, std::string& error) override;
  bool clear(std::string& error) override;

 private:
  std::chrono::milliseconds wait_;
};

// The process-wide store with the product's wait; never destroyed.
TokenStore& process_token_store();

}  // namespace zp::shell
