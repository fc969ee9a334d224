#!/usr/bin/env bash
# Builds and runs the engine's tests under AddressSanitizer with UndefinedBehaviorSanitizer (this build also holds
# the fuzz targets, whose short smoke runs are among its tests) and the threaded tests under ThreadSanitizer.
#   sanitize.sh [build root] [units|live]   (default: build and both; the builds go to <root>/asan and <root>/tsan)
# "units" builds both and runs their tests but the live ones; "live" then runs the live tests of both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-build}
stage=${2:-all}
case $stage in
  all | units | live) ;;
  *) echo "Unbekannter Schritt: $stage (units, live oder keiner)" >&2; exit 2 ;;
esac
jobs=$(nproc)
supp="$PWD/tests/sanitizers"

# clang for both: libFuzzer comes with it, and one compiler keeps the two builds' warnings alike.
configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DZP_BUILD_TESTS=ON "${@:2}" >/dev/null
}

# The page, media and window tests check no memory or threads of ours and run once, in the main build.
not_instrumented='page|assets|window'

# The build targets of the tests that CTest selects with the given filters: the build tree's programs and files that
# their commands and required files name, and each GoogleTest program that is still unbuilt (CTest knows it as
# <program>_NOT_BUILT, labelled like its cases, until the build lists them).
test_targets() {
  local tree=$1
  shift
  ctest --test-dir "$tree" -N --show-only=json-v1 "$@" | /usr/bin/python3 -c '
import json, os, subprocess, sys
tree = os.path.abspath(sys.argv[1])
listed = subprocess.run(["ninja", "-C", tree, "-t", "targets", "all"], capture_output=True, text=True, check=True)
outputs = {line.rsplit(": ", 1)[0] for line in listed.stdout.splitlines()}
targets = set()
for test in json.load(sys.stdin)["tests"]:
    if test["name"].endswith("_NOT_BUILT"):
        targets.add(test["name"][: -len("_NOT_BUILT")])
        continue
    named = list(test.get("command", []))
    for prop in test.get("properties", []):
        if prop["name"] == "REQUIRED_FILES":
            named += prop["value"]
    for path in named:
        relative = os.path.relpath(path, tree)
        if relative in outputs:
            targets.add(relative)
if not targets:
    sys.exit("Die Auswahl der Tests nennt nichts zu bauen")
print("\n".join(sorted(targets)))
' "$tree"
}

# Builds what the tests of the filters run, and nothing else.
build_tests() {
  local tree=$1
  shift
  local listed targets
  listed=$(test_targets "$tree" "$@")
  mapfile -t targets <<<"$listed"
  cmake --build "$tree" -j "$jobs" --target "${targets[@]}"
}

asan="$root/asan"
tsan="$root/tsan"
asan_env=(ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1" UBSAN_OPTIONS="print_stacktrace=1")
tsan_env=(TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1")

# Each build, then its tests. The tests labelled "threads" (threads of ours run in them) are the ThreadSanitizer
# build's. The token store's tests are not among them: they drive GLib's and the keyring's own threads, which are
# not instrumented.
if [[ $stage != live ]]; then
  configure "$asan" -DZP_SANITIZE=address,undefined -DZP_FUZZ=ON
  build_tests "$asan" -LE "$not_instrumented"
  env "${asan_env[@]}" ctest --test-dir "$asan" --output-on-failure -j "$jobs" --timeout 600 -LE "live|$not_instrumented"

  configure "$tsan" -DZP_SANITIZE=thread
  build_tests "$tsan" -L threads -LE "$not_instrumented"
  env "${tsan_env[@]}" ctest --test-dir "$tsan" --output-on-failure -j "$jobs" --timeout 600 -L threads \
    -LE "live|$not_instrumented"
fi

# The live tests (label "live") in a pass of their own, after the others.
if [[ $stage != units ]]; then
  env "${asan_env[@]}" ctest --test-dir "$asan" --output-on-failure --timeout 600 -L live -LE "$not_instrumented"
  env "${tsan_env[@]}" ctest --test-dir "$tsan" --output-on-failure --timeout 600 -L live -L threads \
    -LE "$not_instrumented"
fi
