#!/usr/bin/env bash
# The product under a window manager (run by run_under_xvfb.sh): its window appears at its size, centred, shows the
# page, the page starts the engine through the shell with nothing but its standard streams, and closing the window
# ends the engine and the program.
#   app_smoke.sh <program> <expected WxH+X+Y> <screenshot.png>
set -euo pipefail
program=${1:?usage: app_smoke.sh program geometry screenshot}
expected=${2:?usage: app_smoke.sh program geometry screenshot}
shot=${3:?usage: app_smoke.sh program geometry screenshot}
data=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$data"
}
trap cleanup EXIT

# The program's own website data stays in this run's folder. It runs in its own drawing mode: the display has no
# graphics chip, so the program itself turns the view's OpenGL compositing off.
env -u WEBKIT_DISABLE_COMPOSITING_MODE XDG_DATA_HOME="$data" "$program" 2> >(tee "$data/stderr.log" >&2) &
pid=$!

geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2}
    END{printf "%sx%s+%s+%s", w, h, x, y}'
}
window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Zirpomat$' 2>/dev/null | head -n1 || true)
  if [ -n "$window" ] && [ "$(geometry "$window")" = "$expected" ]; then break; fi
  kill -0 "$pid" 2>/dev/null || { echo "program ended early" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "no window" >&2; exit 1; }
[ "$(geometry "$window")" = "$expected" ] || { echo "geometry $(geometry "$window"), expected $expected" >&2; exit 1; }
grep -q 'die Seite wird ohne GPU-Compositing gezeichnet' "$data/stderr.log" ||
  { echo "the view composites through a software renderer" >&2; exit 1; }

# Wait for the page to have drawn something before judging the picture.
for _ in $(seq 100); do
  import -window "$window" "$shot"
  deviation=$(convert "$shot" -format '%[fx:standard_deviation]' info:)
  awk -v d="$deviation" 'BEGIN { exit !(d > 0.02) }' && break
  sleep 0.2
done
awk -v d="$deviation" 'BEGIN { exit !(d > 0.02) }' || { echo "blank window (deviation $deviation)" >&2; exit 1; }

# The loaded page asks for the engine: a child process of the program.
engine=""
for _ in $(seq 300); do
  engine=$(pgrep -P "$pid" -x engine | head -n1 || true)
  [ -n "$engine" ] && break
  sleep 0.1
done
[ -n "$engine" ] || { echo "the page started no engine" >&2; exit 1; }
# Of the descriptors GLib and WebKit hold, none reaches the engine: beside its standard streams it holds nothing that
# the program holds too (what it opens itself, such as a connection to an audio server, is its own).
inherited=""
for fd in /proc/"$engine"/fd/*; do
  [ "${fd##*/}" -le 2 ] && continue
  target=$(readlink "$fd") || continue
  for own in /proc/"$pid"/fd/*; do
    if [ "$(readlink "$own")" = "$target" ]; then inherited+=" ${fd##*/} -> $target"; break; fi
  done
done
[ -z "$inherited" ] || { echo "the engine inherited descriptors:$inherited" >&2; exit 1; }

xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { echo "exit status $status after closing" >&2; exit 1; }
if kill -0 "$engine" 2>/dev/null && [ "$(ps -o stat= -p "$engine" | cut -c1)" != Z ]; then
  echo "the engine outlived the program" >&2
  exit 1
fi
