#!/usr/bin/env bash
# Builds the project with its tests and runs every test; ends with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZP_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
# The sanitizer builds and the fuzz smoke runs come first, so the last line stays the main run's CTest summary.
bash scripts/sanitize.sh
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
