#!/usr/bin/env bash
# Runs one fuzz target for a number of seconds, starting from its committed seeds, with its options and dictionary
# from this folder; prints "<target>: executions=<n> findings=<n>" and fails when the target found anything.
#   run_fuzz.sh <fuzz program> <seconds> <work folder>
# The work folder keeps the grown corpus between runs; findings are cleared at the start of each run.
set -euo pipefail
program=${1:?usage: run_fuzz.sh <fuzz program> <seconds> <work folder>}
seconds=${2:?usage: run_fuzz.sh <fuzz program> <seconds> <work folder>}
work=${3:?usage: run_fuzz.sh <fuzz program> <seconds> <work folder>}
here=$(cd "$(dirname "$0")" && pwd)
target=$(basename "$program")
target=${target#fuzz_}

rm -rf "$work/findings"
mkdir -p "$work/corpus" "$work/findings"
options=()
if [ -f "$here/$target.options" ]; then mapfile -t options < <(grep -v '^#' "$here/$target.options" | grep .); fi
if [ -f "$here/$target.dict" ]; then options+=("-dict=$here/$target.dict"); fi

log="$work/fuzz.log"
status=0
"$program" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/findings/" \
  "$work/corpus" "$here/corpus/$target" >"$log" 2>&1 || status=$?
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
# A unit that only ran slowly (libFuzzer's slow-unit-* files, as a loaded machine makes them) is reported, not failed.
findings=$(find "$work/findings" -type f ! -name 'slow-unit-*' | wc -l)
slow=$(find "$work/findings" -type f -name 'slow-unit-*' | wc -l)
echo "$target: executions=${executions:-0} findings=$findings slow_units=$slow"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  tail -n 60 "$log"
  ls "$work/findings"
  exit 1
fi
