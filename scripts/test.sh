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
# The unit tests in parallel, then the live tests (real audio on a private server) in a pass of their own, so
# CPU-heavy tests never run beside them.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 -LE live
ctest --test-dir "$build" --output-on-failure --timeout 600 -L live
