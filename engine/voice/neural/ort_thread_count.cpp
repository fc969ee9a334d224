/*
 * Picks a thread count from the core count, then lets the environment text override it.
 */
#include "voice/neural/ort_thread_count.h"

#include <algorithm>
#include <climits>

#include "voice/neural/leading_digits.h"

namespace {
constexpr int kUnknownCores = 4;
}  // namespace

int intraOpThreadCount(int cores, unsigned hardwareThreads, const char* envValue) {
  if (cores <= 0) cores = kUnknownCores;
  const long hw = static_cast<long>(hardwareThreads);
  // With 8 cores and 16 hardware threads this gives 10, with 8 and 9 it gives 9.
  int threads = hw > cores ? static_cast<int>(std::min<long>(cores + 2L, hw)) : cores;
  if (envValue != nullptr) {
    const long value = leadingDigitsValue(envValue);
    if (value > 0) threads = static_cast<int>(std::min<long>(value, INT_MAX));
  }
  return threads;
}
