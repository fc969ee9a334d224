#pragma once
// An environment variable of this process changed for one scope.
#include <optional>
#include <string>

namespace zptest {

// Sets `name` to `value` (an empty value too) or, with nullopt, removes it; the old state comes back with the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_value_;
};

}  // namespace zptest
