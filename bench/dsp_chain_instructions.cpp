// Instruction counts of the effect chain per preset, for callgrind: each preset's chain processes 480-frame stereo
// blocks at 48 kHz of a voiced sound, and only the measured blocks (after a warm-up) are collected, one dump per
// preset named after it. Counts do not depend on the machine's load, unlike times.
//   valgrind --tool=callgrind --collect-atstart=no zp_callgrind_dsp_chain

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "voice/dsp/dsp_chain.h"
#include "voice/dsp/presets.h"

namespace {

constexpr int kFrames = 480;
constexpr int kChannels = 2;
constexpr int kWarmUpBlocks = 50;
constexpr int kMeasuredBlocks = 200;

const char* const kPresets[] = {"original", "bypass", "roboter", "daemon", "tief",  "chipmunk", "yuki", "lena",
                                "funk",     "radio",  "studio",  "asmr",   "alien", "cyborg",   "echo"};

// A 140 Hz tone with eight falling harmonics, the same in every run.
std::vector<float> voicedSound(int blocks) {
  std::vector<float> s(static_cast<size_t>(blocks) * kFrames * kChannels);
  for (size_t f = 0; f < s.size() / kChannels; f++) {
    const double phase = 2.0 * std::numbers::pi * 140.0 * static_cast<double>(f) / 48000.0;
    double x = 0.0;
    for (int h = 1; h <= 8; h++) x += std::sin(h * phase) * 0.25 / h;
    s[f * kChannels] = static_cast<float>(x);
    s[f * kChannels + 1] = static_cast<float>(0.8 * x);
  }
  return s;
}

}  // namespace

int main() {
  if (!RUNNING_ON_VALGRIND) {
    std::fprintf(stderr, "zp_callgrind_dsp_chain: run it under valgrind --tool=callgrind --collect-atstart=no\n");
    return 2;
  }
  const std::vector<float> sound = voicedSound(kWarmUpBlocks + kMeasuredBlocks);
  std::vector<float> block(kFrames * kChannels);
  for (const char* preset : kPresets) {
    bool found = false;
    const DspParams params = presetByName(preset, found);
    DspChain chain;
    chain.init(kChannels, 48000.0f);
    chain.setParams(params);
    for (int b = 0; b < kWarmUpBlocks + kMeasuredBlocks; b++) {
      if (b == kWarmUpBlocks) CALLGRIND_TOGGLE_COLLECT;
      std::copy_n(sound.begin() + static_cast<long>(b) * kFrames * kChannels, block.size(), block.begin());
      chain.process(block.data(), kFrames);
    }
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(preset);
  }
  std::printf("blocks_per_dump=%d\n", kMeasuredBlocks);
  return 0;
}
