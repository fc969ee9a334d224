#!/usr/bin/env bash
# Builds and runs the engine's tests under AddressSanitizer with UndefinedBehaviorSanitizer (this build also holds
# the fuzz targets, whose short smoke runs are among its tests) and the threaded tests under ThreadSanitizer.
#   sanitize.sh [build root]   (default: build; the builds go to <root>/asan and <root>/tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-build}
jobs=$(nproc)
supp="$PWD/tests/sanitizers"

# clang for both: libFuzzer comes with it, and one compiler keeps the two builds' warnings alike.
configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DZP_BUILD_TESTS=ON "${@:2}" >/dev/null
}

# The page, media and window tests check no memory or threads of ours and run once, in the main build.
not_instrumented='page|assets|window'

asan="$root/asan"
configure "$asan" -DZP_SANITIZE=address,undefined -DZP_FUZZ=ON
cmake --build "$asan" -j "$jobs"
# The live tests (label "live") run in a pass of their own after the others, in each build.
asan_env=(ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1" UBSAN_OPTIONS="print_stacktrace=1")
env "${asan_env[@]}" ctest --test-dir "$asan" --output-on-failure -j "$jobs" --timeout 600 -LE "live|$not_instrumented"
env "${asan_env[@]}" ctest --test-dir "$asan" --output-on-failure --timeout 600 -L live -LE "$not_instrumented"

# Only the programs whose tests run threads: rings, streams, engine start and stop and its faults, the neural worker,
# the engine program that the protocol, live and fault tests start, and the shell's bridge, command table and hotkeys.
tsan_targets=(engine ring_buffer_test audio_stream_fake_test engine_start_test pulse_live_test engine_live_test
  engine_protocol_test ort_session_test onnx_rvc_model_test neural_voice_live_test neural_voice_44k_live_test
  engine_fault_test shell_engine_texts_test shell_engine_bridge_test shell_command_table_test shell_hotkey_thread_test
  zp_fake_engine zp_grab_key_helper)
tsan="$root/tsan"
configure "$tsan" -DZP_SANITIZE=thread
cmake --build "$tsan" -j "$jobs" --target "${tsan_targets[@]}"
# Programs left unbuilt stand in CTest as <program>_NOT_BUILT. The token store's tests stay out: they drive GLib's
# and the keyring's own threads, which are not instrumented.
tsan_skip='_NOT_BUILT$|^shell_token_store_'
tsan_env=(TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1")
env "${tsan_env[@]}" ctest --test-dir "$tsan" --output-on-failure -j "$jobs" --timeout 600 -E "$tsan_skip" -LE "live|$not_instrumented"
env "${tsan_env[@]}" ctest --test-dir "$tsan" --output-on-failure --timeout 600 -E "$tsan_skip" -L live -LE "$not_instrumented"
