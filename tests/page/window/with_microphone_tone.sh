#!/usr/bin/env bash
# Runs the given command while the test server's microphone hears a tone, so that the page's microphone step sees a
# signal; the tone's player is stopped by its pid afterwards.
#   with_microphone_tone.sh <command...>
set -euo pipefail
work=$(mktemp -d)
sox -n -r 48000 -c 2 -b 16 "$work/tone.wav" synth 2 sine 440 vol 0.3
(while paplay --device=zp_mic_feed "$work/tone.wav"; do :; done) &
player=$!
cleanup() {
  pkill -P "$player" 2>/dev/null || true
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$@"
