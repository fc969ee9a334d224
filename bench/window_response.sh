#!/usr/bin/env bash
# The real window's answer times: runs zp_window_response_probe on a private Xvfb display with a private PulseAudio
# server of its own, both stopped afterwards.
#   window_response.sh <build folder>
# Pictures of the voices and soundboard screens go to <build folder>/bench/window_response/.
set -euo pipefail
build=${1:?usage: window_response.sh <build folder>}
root="$(cd "$(dirname "$0")/.." && pwd)"
probe="$build/bench/zp_window_response_probe"
[ -x "$probe" ] || { echo "window_response.sh: $probe not built" >&2; exit 1; }
server=$(mktemp -d /tmp/zp-pulse-probe-XXXXXX)
data=$(mktemp -d)
cleanup() {
  bash "$root/tests/support/pulse_server.sh" stop "$server" || true
  rm -rf "$data"
}
trap cleanup EXIT
bash "$root/tests/support/pulse_server.sh" start "$server"
# The engine the probe starts inherits the server; the website data and the cable's settings stay in this run.
mkdir -p "$build/bench/window_response"
ZP_PROBE_PICTURES="$build/bench/window_response" PULSE_SERVER="unix:$server/native" \
  XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$data" bash "$root/tests/app/window/run_under_xvfb.sh" 1366x768 nowm "$probe"
