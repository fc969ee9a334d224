/*
 * Accumulates the digits from left to right and saturates instead of overflowing.
 */
#include "voice/neural/leading_digits.h"

#include <climits>

long leadingDigitsValue(const char* text) {
  long value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; p++) {
    const int digit = *p - '0';
    // Tested before the multiplication, because signed overflow is undefined.
    if (value > (LONG_MAX - digit) / 10) return LONG_MAX;
    value = value * 10 + digit;
  }
  return value;
}
