// Instruction counts of zpFft under callgrind: 1024 interleaved complex points, forward and inverse, each collected
// over many transforms after a warm-up and dumped under its own name. Counts do not depend on the machine's load.
//   valgrind --tool=callgrind --collect-atstart=no zp_callgrind_fft

#include <valgrind/callgrind.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "voice/core/fft.h"

namespace {

constexpr int kPoints = 1024;
constexpr int kWarmUp = 20;
constexpr int kMeasured = 200;

}  // namespace

int main() {
  if (!RUNNING_ON_VALGRIND) {
    std::fprintf(stderr, "zp_callgrind_fft: run it under valgrind --tool=callgrind --collect-atstart=no\n");
    return 2;
  }
  std::vector<float> input(2 * kPoints);
  for (int i = 0; i < 2 * kPoints; i++) input[static_cast<size_t>(i)] = std::sin(0.37f * static_cast<float>(i));
  std::vector<float> work(input.size());
  for (const int sign : {-1, 1}) {
    for (int t = 0; t < kWarmUp + kMeasured; t++) {
      work = input;
      const bool measured = t >= kWarmUp;
      if (measured) CALLGRIND_TOGGLE_COLLECT;
      zpFft(work.data(), kPoints, sign);
      if (measured) CALLGRIND_TOGGLE_COLLECT;
    }
    CALLGRIND_DUMP_STATS_AT(sign < 0 ? "zpFft 1024 forward" : "zpFft 1024 inverse");
  }
  std::printf("transforms_per_dump=%d\n", kMeasured);
  return 0;
}
