#!/usr/bin/env bash
# Builds the project with its tests and runs every test; ends with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZP_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

# The live tests (real audio on a private server) run in a pass of their own, so that no CPU-heavy test runs beside
# them. They mostly wait on the audio clock: the sanitizer trees build meanwhile at idle priority, which runs the
# compilers only on processor time the tests leave. The build is a session of its own, so it can be ended whole.
sanitizer_log=$(mktemp)
setsid -w chrt --idle 0 bash scripts/sanitize.sh --build >"$sanitizer_log" 2>&1 &
sanitizer_build=$!
end_sanitizer_build() {
  kill -- "-$sanitizer_build" 2>/dev/null || true
  rm -f "$sanitizer_log"
}
trap end_sanitizer_build EXIT
ctest --test-dir "$build" --output-on-failure --timeout 600 -L live
built=0
wait "$sanitizer_build" || built=$?
cat "$sanitizer_log"
[ "$built" -eq 0 ] || exit "$built"

# The sanitizer tests and the fuzz smoke runs come next, so the last line stays the main run's CTest summary.
bash scripts/sanitize.sh --test
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 -LE live
