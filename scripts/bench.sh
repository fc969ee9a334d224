#!/usr/bin/env bash
# Builds in Release and runs the benchmarks, printing their figures. ZP_BENCH_SECONDS shortens the stream cost runs
# (60 s each unless given); ZP_BENCH_ENGINE measures another engine program there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZP_BUILD_TESTS=OFF -DZP_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
# Everything the run prints also goes to <build>/results, with each program's Google Benchmark figures as JSON (its
# flags read from the environment) and callgrind's counts; the summary table at the end is made from them.
results="$build/results"
rm -rf "$results"
mkdir -p "$results"
exec > >(tee "$results/bench.log")
export BENCHMARK_OUT_FORMAT=json
for b in "$build"/bench/zp_bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  export BENCHMARK_OUT="$results/$(basename "$b").json"
  "$b"
done
unset BENCHMARK_OUT
echo "== zp_callgrind_dsp_chain (callgrind)"
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$results/callgrind.out" \
  "$build/bench/zp_callgrind_dsp_chain" 2>/dev/null
echo "== zp_callgrind_fft (callgrind)"
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$results/callgrind_fft.out" \
  "$build/bench/zp_callgrind_fft" 2>/dev/null
echo "== window response (real window on a private display and audio server)"
bash bench/window_response.sh "$build"
bash bench/window_cpu.sh
echo
/usr/bin/python3 scripts/bench_summary.py "$results"
