#!/usr/bin/env bash
# Runs the drive test program (under run_under_xvfb.sh) beside the local account stand-in on its port, in a D-Bus
# session of its own with an unlocked keyring for the session token, in a home of its own:
#   drive.sh <stand-in server.mjs> <port> <program> [program arguments...]
set -euo pipefail
usage="usage: drive.sh server.mjs port program [args...]"
server=${1:?$usage}
port=${2:?$usage}
shift 2

home=$(mktemp -d)
stand_in=""
cleanup() {
  if [ -n "$stand_in" ]; then kill "$stand_in" 2>/dev/null || true; wait "$stand_in" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/run
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

node "$server" --port "$port" >"$home/stand-in.log" 2>&1 &
stand_in=$!
for _ in $(seq 200); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  kill -0 "$stand_in" 2>/dev/null || { echo "drive.sh: the account stand-in ended (port $port taken?)" >&2; cat "$home/stand-in.log" >&2; exit 1; }
  sleep 0.1
done

bash "$(dirname "$0")/../support/keyring_session.sh" unlocked "$@"
