/*
 * Reads a provider choice from the environment, accepting only three known words.
 */
#include "voice/neural/provider_pref.h"

#include <cstdlib>

std::string providerPrefEnv(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  if (value != nullptr && *value != '\0') {
    std::string lower(value);
    for (char& c : lower) {
      // Only A to Z are folded, so the locale plays no part.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "cpu" || lower == "dml" || lower == "auto") return lower;
  }
  return fallback;
}
