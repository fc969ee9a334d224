#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a given time,
# all at once, printing each one's executions and findings. The grown corpora stay in the build folder.
#   fuzz.sh [seconds per target]   (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZP_BUILD_TESTS=ON -DZP_SANITIZE=address,undefined -DZP_FUZZ=ON >/dev/null
targets=(json wav protocol)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

pids=()
for target in "${targets[@]}"; do
  bash tests/fuzz/run_fuzz.sh "$build/tests/fuzz/fuzz_$target" "$seconds" "$build/fuzz/$target" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit "$status"
