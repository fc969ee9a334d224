#!/usr/bin/env bash
# CPU of the real window per screen: builds the program against the account stand-in, then for each drawing mode
# (WebKit's default GL drawing, and compositing off) starts it on a private Xvfb display with a private PulseAudio
# server whose microphone hears looping speech, signs in, goes through the first run and prints the per cent of one
# core that the program and its WebKit processes use on each screen, at rest with the engine off and with the engine
# on (the engine's own share in its own column), and last with the window minimised.
#   window_cpu.sh [seconds per figure, default 20]
# ZP_WINDOW_CPU_PROGRAM names an already built program (made against the stand-in's origin) to measure instead.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=build/bench-window
stand_in_port=${ZP_STAND_IN_PORT:-28787}
inspector_port=${ZP_INSPECTOR_PORT:-28788}

program=${ZP_WINDOW_CPU_PROGRAM:-}
if [ -z "$program" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZP_BUILD_TESTS=OFF \
    -DZP_ACCOUNT_ORIGIN="http://127.0.0.1:${stand_in_port}" >/dev/null
  cmake --build "$build" --target zirpomat-app engine -j "$(nproc)" >/dev/null
  program="$build/app/zirpomat-app"
fi

work=$(mktemp -d)
started=()
stop_started() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  started=()
}
cleanup() {
  stop_started
  bash tests/support/pulse_server.sh stop "$work/pulse" || true
  rm -rf "$work"
}
trap cleanup EXIT

eval "$(bash tests/support/pulse_server.sh start "$work/pulse")"
export PULSE_SERVER
espeak-ng -v de -s 150 -w "$work/speech.wav" \
  "Hallo, hier spricht der Zirpomat. Eins, zwei, drei, vier. Die Stimme wird gerade verwandelt."
# The microphone hears the sentence again and again, so the meters keep moving while the engine runs.
(while true; do paplay --device=zp_mic_feed "$work/speech.wav" || exit 0; done) &
started+=($!)

node tools/account-stand-in/server.mjs --port "$stand_in_port" >"$work/stand-in.log" 2>&1 &
started+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:${stand_in_port}/" && break
  kill -0 "${started[-1]}" 2>/dev/null || { echo "window_cpu: account stand-in did not start (port ${stand_in_port} taken?)" >&2; exit 1; }
  sleep 0.1
done

# One run of the program in drawing mode $1 (default|no-compositing) on its own display.
run_mode() {
  local mode=$1 run="$work/$1"
  mkdir -p "$run/data" "$run/cache" "$run/runtime"
  chmod 700 "$run/runtime"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$run/display" 2>"$run/xvfb.log" &
  local xvfb=$!
  started+=("$xvfb")
  for _ in $(seq 100); do
    [ -s "$run/display" ] && break
    sleep 0.1
  done
  # A window manager, so that the window can be minimised.
  DISPLAY=":$(head -n1 "$run/display")" HOME="$run" openbox --sm-disable >"$run/wm.log" 2>&1 &
  started+=($!)
  local compositing=()
  [ "$mode" = no-compositing ] && compositing=(WEBKIT_DISABLE_COMPOSITING_MODE=1)
  env DISPLAY=":$(head -n1 "$run/display")" NO_AT_BRIDGE=1 GDK_BACKEND=x11 XDG_DATA_HOME="$run/data" \
    XDG_CACHE_HOME="$run/cache" XDG_RUNTIME_DIR="$run/runtime" "${compositing[@]}" \
    WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:${inspector_port}" "$program" >"$run/app.log" 2>&1 &
  local app=$!
  started+=("$app")
  # The inspector lists the page once it has loaded it.
  for _ in $(seq 1200); do
    curl -s "http://127.0.0.1:${inspector_port}/" | grep -q 'zp://localhost/index.html' && break
    kill -0 "$app" 2>/dev/null || { cat "$run/app.log" >&2; exit 1; }
    sleep 0.1
  done
  DISPLAY=":$(head -n1 "$run/display")" node bench/window_cpu_driver.mjs "127.0.0.1:${inspector_port}" "$app" "$mode" \
    "$seconds" || { tail -n 20 "$run/app.log" >&2; exit 1; }
  kill "$app" "$xvfb" 2>/dev/null || true
  wait "$app" "$xvfb" 2>/dev/null || true
}

echo "== window CPU (per cent of one core over ${seconds} s; total = program + WebKit processes)"
printf '%-15s %-10s %-14s%8s%8s%8s%8s  %s\n' mode state screen program webkit total engine running
run_mode default
run_mode no-compositing
