#!/usr/bin/env bash
# Builds the project with its tests and runs every test; ends with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# ONNX Runtime sizes its thread pool by the machine's processors, not by those this run may use: pinned to two of a
# larger machine, a dozen of its threads would spin on two. The run's own count then stands in for them.
if [[ -z ${ZP_ORT_THREADS:-} ]] && (($(nproc) < $(getconf _NPROCESSORS_ONLN))); then
  export ZP_ORT_THREADS=$(nproc)
fi
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZP_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
# The sanitizer builds and the fuzz smoke runs first, then the main build's unit tests in parallel.
bash scripts/sanitize.sh build units
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 -LE live

# The live tests (real audio on a private server) in a pass of their own, so CPU-heavy tests never run beside them.
# They mostly wait on the audio's real time: the sanitizer builds' live tests run beside the main build's, each
# build on a server of its own. Their output follows when both have ended, the main build's last.
logs="$build/live-logs"
mkdir -p "$logs"
echo "Live-Tests laufen (Sanitizer-Builds neben dem Haupt-Build); die Ausgaben folgen, wenn alle fertig sind."
setsid bash scripts/sanitize.sh build live >"$logs/sanitized.log" 2>&1 &
sanitized=$!
# An interrupted run stops the sanitizer builds' pass too (its own process group, out of the terminal's reach).
trap 'kill -- -"$sanitized" 2>/dev/null || true' EXIT
main_status=0
ctest --test-dir "$build" --output-on-failure --timeout 600 -L live >"$logs/main.log" 2>&1 || main_status=$?
sanitized_status=0
wait "$sanitized" || sanitized_status=$?
trap - EXIT
cat "$logs/sanitized.log" "$logs/main.log"
if ((sanitized_status != 0 || main_status != 0)); then
  echo "Live-Tests fehlgeschlagen: Sanitizer-Builds $sanitized_status, Haupt-Build $main_status" >&2
  exit 1
fi
