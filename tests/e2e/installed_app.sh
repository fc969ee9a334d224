#!/usr/bin/env bash
# The installed program under a window manager (run by run_under_xvfb.sh): it opens at the monitor-derived size,
# registers its hotkeys (one fewer while another client holds F3), draws the page, starts exactly one engine with an
# audio server, and closing the window ends the program and kills its engine without a quit line, leaving no child
# behind.
#   installed_app.sh <prefix> <expected WxH+X+Y> <screenshot.png> with-audio|no-audio [<F3 grabbing helper>]
set -euo pipefail
usage="usage: installed_app.sh prefix geometry screenshot with-audio|no-audio [grab-helper]"
prefix=${1:?$usage}
expected=${2:?$usage}
shot=${3:?$usage}
audio=${4:?$usage}
grab_helper=${5:-}
work=$(mktemp -d)
pid=""
grab_pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  if [ -n "$grab_pid" ]; then kill "$grab_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "installed_app: $*" >&2
  echo "--- program output:" >&2
  cat "$work/app.log" >&2 || true
  exit 1
}
if [ "$audio" = no-audio ]; then export PULSE_SERVER="unix:$work/no-server"; fi
hotkeys=6
if [ -n "$grab_helper" ]; then
  "$grab_helper" >"$work/grab.log" 2>&1 &
  grab_pid=$!
  for _ in $(seq 300); do
    grep -qx ready "$work/grab.log" && break
    kill -0 "$grab_pid" 2>/dev/null || fail "the F3 grabbing helper ended"
    sleep 0.1
  done
  grep -qx ready "$work/grab.log" || fail "the F3 grabbing helper never grabbed"
  hotkeys=5
fi

# With an audio server the program runs from a copy of the prefix whose engine is a stand-in that keeps a copy of
# everything the program writes to the engine (tee goes on logging even after the engine is gone).
if [ "$audio" = with-audio ]; then
  cp -a "$prefix" "$work/prefix"
  prefix="$work/prefix"
  engines_dir="$prefix/bin/resources/engine"
  mkdir "$engines_dir/real"
  mv "$engines_dir/engine" "$engines_dir/real/engine"
  cat >"$engines_dir/engine" <<WRAPPER
#!/usr/bin/env bash
export LD_LIBRARY_PATH="$prefix/lib"
exec "$engines_dir/real/engine" "\$@" < <(exec tee -p -a "$work/engine-stdin.log")
WRAPPER
  chmod +x "$engines_dir/engine"
fi

# Started from outside the source and build trees, with its website data in this run's folder.
(cd "$work" && exec env XDG_DATA_HOME="$work/data" "$prefix/bin/zirpomat-app" >"$work/app.log" 2>&1) &
pid=$!

# Waits up to 60 s for "$@" to hold while the program lives.
wait_for() {
  for _ in $(seq 600); do
    if "$@"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "program ended early"
    sleep 0.1
  done
  return 1
}
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2}
    END{printf "%sx%s+%s+%s", w, h, x, y}'
}
window=""
window_at_size() {
  window=$(xdotool search --onlyvisible --name '^Zirpomat$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && [ "$(geometry "$window")" = "$expected" ]
}
wait_for window_at_size || fail "window ${window:-none} at $( [ -n "$window" ] && geometry "$window"), expected $expected"

hotkeys_line() { grep -qF "[hotkeys] ${hotkeys} von 6 globalen Hotkeys (F1–F6) registriert" "$work/app.log"; }
wait_for hotkeys_line || fail "no hotkey line"

drawn() {
  import -window "$window" "$shot" 2>/dev/null || return 1
  awk -v d="$(convert "$shot" -format '%[fx:standard_deviation]' info:)" 'BEGIN { exit !(d > 0.02) }'
}
wait_for drawn || fail "blank window"

engines() { pgrep -P "$pid" -x engine || true; }
engine=""
if [ "$audio" = with-audio ]; then
  one_engine() { [ "$(engines | wc -l)" -ge 1 ]; }
  wait_for one_engine || fail "the page started no engine"
  engine=$(engines | head -n1)
  # The page has settled on the sign-in screen with the picture drawn: still one engine, not a second one.
  drawn || fail "window went blank"
  [ "$(engines | wc -l)" -eq 1 ] || fail "engines: $(engines | tr '\n' ' ')"
fi

xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after closing"
if [ -n "$engine" ] && kill -0 "$engine" 2>/dev/null && [ "$(ps -o stat= -p "$engine" | cut -c1)" != Z ]; then
  fail "the engine outlived the program"
fi
if [ "$audio" = with-audio ]; then
  # The program talked to the engine, and closing killed it without a quit line.
  grep -q '"cmd":"list_devices"' "$work/engine-stdin.log" || fail "no device list request reached the engine"
  if grep -q '"cmd" *: *"quit"' "$work/engine-stdin.log"; then fail "the engine got a quit line"; fi
fi
grep -qiE 'segmentation|abort|core dumped' "$work/app.log" && fail "the program crashed"
echo "installed app ok ($audio)"
