// zpFft against FFTW (single precision, estimate plan) on 1024 complex points, forward, in place.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "timing_reporter.h"
#include "voice/core/fft.h"

namespace {

constexpr int kPoints = 1024;

// The 2 * kPoints floats are interleaved real and imaginary parts, so 2048 values make 1024
// complex points.
std::vector<float> signal() {
  std::vector<float> x(2 * kPoints);
  for (int i = 0; i < 2 * kPoints; i++) x[static_cast<size_t>(i)] = std::sin(0.37f * static_cast<float>(i));
  return x;
}

// Each iteration transforms a fresh copy, so the values stay in range.
void BM_ZpFft(benchmark::State& state) {
  const std::vector<float> input = signal();
  std::vector<float> work(input.size());
  for (auto _ : state) {
    // The transform overwrites its input, so the copy is part of each timed iteration; BM_Fftw
    // copies the same bytes, which keeps the comparison even.
    std::memcpy(work.data(), input.data(), input.size() * sizeof(float));
    zpFft(work.data(), kPoints, -1);
    benchmark::DoNotOptimize(work.data());
  }
}

void BM_Fftw(benchmark::State& state) {
  const std::vector<float> input = signal();
  fftwf_complex* work = fftwf_alloc_complex(kPoints);
  // Planned once outside the timed loop, with the same buffer as input and output, so
  // fftwf_execute works in place on whatever was last copied into it.
  fftwf_plan plan = fftwf_plan_dft_1d(kPoints, work, work, FFTW_FORWARD, FFTW_ESTIMATE);
  for (auto _ : state) {
    std::memcpy(work, input.data(), input.size() * sizeof(float));
    fftwf_execute(plan);
    benchmark::DoNotOptimize(work);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(work);
}

BENCHMARK(BM_ZpFft);
BENCHMARK(BM_Fftw);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names must match the registered functions. A ratio below 1 means zpFft is faster: 2 us
  // against 4 us prints 0.50, and 0.00 stands for no usable FFTW time.
  const double ours = reporter.seconds("BM_ZpFft");
  const double theirs = reporter.seconds("BM_Fftw");
  std::printf("\nzpFft 1024: %.3f us, FFTW estimate: %.3f us, ratio zpFft/FFTW %.2f\n", ours * 1e6, theirs * 1e6,
              theirs > 0.0 ? ours / theirs : 0.0);
  return 0;
}
