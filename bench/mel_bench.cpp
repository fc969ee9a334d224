// MelExtractor::compute on one default chunk window: 16960 samples at 16 kHz, 107 frames of 128 bands.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "voice/core/mel_extractor.h"

namespace {

void BM_MelCompute(benchmark::State& state) {
  MelExtractor mel(MelConfig{});
  std::vector<float> x(16960);
  for (size_t i = 0; i < x.size(); i++) x[i] = 0.3f * std::sin(0.0785f * static_cast<float>(i));
  std::vector<float> out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mel.compute(x.data(), static_cast<int>(x.size()), out));
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_MelCompute)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
