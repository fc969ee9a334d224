/*
 * Changes an environment variable on construction and restores it on destruction.
 */
#include "support/scoped_env.h"

#include <stdlib.h>

#include <cstdlib>
#include <utility>

namespace zptest {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // An unset variable leaves old_value_ empty. The text is copied because setenv may invalidate
  // getenv's pointer.
  if (const char* old = std::getenv(name_.c_str())) old_value_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_value_) {
    ::setenv(name_.c_str(), old_value_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace zptest
