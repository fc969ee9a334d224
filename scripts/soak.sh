#!/usr/bin/env bash
# Soak run: the engine program live on a private audio server of its own for a bounded time, driven as the page
# drives it while audio runs, with a tone on the test microphone; prints a name=value report and stops by itself.
#   soak.sh [seconds] [--engine <program> --models <stand-in model folder>] [--check]
# Default 600 s. Without --engine it first builds the engine and the stand-in models in build/soak. With --check the
# exit code tells correctness only: the start worked, every command was answered with JSON, nothing crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=600
engine=""
models=""
check=()
while [ $# -gt 0 ]; do
  case $1 in
    --engine) engine=$2; shift 2 ;;
    --models) models=$2; shift 2 ;;
    --check) check=(--check); shift ;;
    *) seconds=$1; shift ;;
  esac
done
if [ -z "$engine" ]; then
  build=build/soak
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZP_BUILD_TESTS=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target engine zp_stand_in_models >/dev/null
  engine=$build/engine/host/engine
  models=$build/stand_in_models
fi

# The folder name marks the server as a test server of this project.
work=$(mktemp -d /tmp/zp-pulse-soak-XXXXXX)
feeder=""
cleanup() {
  if [ -n "$feeder" ]; then kill "$feeder" 2>/dev/null || true; fi
  bash tests/support/pulse_server.sh stop "$work/server"
  rm -rf "$work"
}
trap cleanup EXIT
bash tests/support/pulse_server.sh start "$work/server" >/dev/null
export PULSE_SERVER="unix:$work/server/native"

# A steady 220 Hz voice on the microphone for the whole run.
sox -n -r 48000 -c 2 -b 32 -e floating-point -t raw - synth "$((${seconds%.*} + 60))" sine 220 vol 0.3 2>/dev/null |
  pacat --playback --device=zp_mic_feed --raw --format=float32le --rate=48000 --channels=2 --latency-msec=20 &
feeder=$!

neural=()
mkdir -p "$work/models"
export ZP_MODEL_DIR="$work/models"
if [ -n "$models" ] && [ -f "$models/voices/voice_sine.onnx" ]; then
  cp "$models/voices/voice_sine.onnx" "$work/models/neuro.onnx"
  export ZP_BASE_MODEL_DIR="$models/base"
  neural=(--neural neuro)
fi

status=0
/usr/bin/python3 tests/soak/soak_driver.py --engine "$engine" --seconds "$seconds" --log "$work/engine.log" \
  "${neural[@]}" "${check[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  echo "soak: failed; the engine's last log lines:" >&2
  tail -n 30 "$work/engine.log" >&2 || true
fi
exit "$status"
