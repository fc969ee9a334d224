#pragma once

#include <string>

// Execution-provider preference from the environment variable name: its ASCII lower-case value when that is "cpu",
// "dml" or "auto", otherwise (unset, empty, anything else) fallback unchanged. Reads the environment; allocates.
std::string providerPrefEnv(const char* name, const char* fallback);
