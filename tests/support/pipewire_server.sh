#!/usr/bin/env bash
# Starts or stops a private PipeWire instance with its pulse server, whose runtime folder, home and logs live in
# <dir>, reading the user configuration from <config-dir> (default <dir>/config, which stop removes with <dir>):
#   pipewire_server.sh start <dir> [<config-dir>]   (stops an instance left in <dir> first)
#   pipewire_server.sh stop <dir>
# Prints PULSE_SERVER=… once the pulse server answers. A session bus of its own, then pipewire, wireplumber and
# pipewire-pulse; no devices besides what the session manager finds (none on a machine without sound hardware).
# Only processes recorded in <dir> whose environment names this runtime folder are ever stopped.
set -euo pipefail

command=${1:?usage: pipewire_server.sh start|stop <dir> [<config-dir>]}
dir=${2:?usage: pipewire_server.sh start|stop <dir> [<config-dir>]}
config=${3:-$dir/config}
runtime="$dir/runtime"
server="unix:$runtime/pulse/native"
# Started in this order, stopped in the reverse one.
daemons=(dbus pipewire wireplumber pipewire-pulse)

# True when process $1 is alive and was started with this instance's runtime folder.
ours() {
  local pid=$1
  [ -r "/proc/$pid/environ" ] || return 1
  { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$runtime"
}

# shellcheck source=stop_pid_file.sh
source "$(dirname "${BASH_SOURCE[0]}")/stop_pid_file.sh"

stop() {
  [ -d "$dir" ] || return 0
  local index
  for ((index = ${#daemons[@]} - 1; index >= 0; index--)); do
    stop_pid_file "$dir/${daemons[index]}.pid"
  done
  rm -rf "$dir"
}

# The instance's environment as an `env` command line, so "${instance[@]}" program & records the program's own pid.
instance=()
set_instance() {
  instance=(env -u PULSE_SERVER -u PIPEWIRE_REMOTE -u PIPEWIRE_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY
    HOME="$dir/home" XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$config"
    DBUS_SESSION_BUS_ADDRESS="$(cat "$dir/bus-address" 2>/dev/null || true)")
}

# Waits up to 15 s for the condition command "$@" to hold while every started daemon lives; fails with the logs.
wait_for() {
  local name pid
  for _ in $(seq 150); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    for name in "${daemons[@]}"; do
      [ -f "$dir/$name.pid" ] || continue
      pid=$(cat "$dir/$name.pid")
      kill -0 "$pid" 2>/dev/null || break 2
    done
    sleep 0.1
  done
  echo "pipewire_server.sh: gave up waiting for: $*" >&2
  tail -n 20 "$dir"/*.log >&2 || true
  return 1
}

bus_ready() { [ -s "$dir/bus-address" ]; }
socket_ready() { [ -S "$runtime/pipewire-0" ]; }
pulse_ready() { "${instance[@]}" pactl --server="$server" info; }

start() {
  stop
  mkdir -p "$dir/home" "$runtime" "$config"
  chmod 700 "$dir" "$runtime"
  set_instance
  "${instance[@]}" dbus-daemon --session --print-address=1 --nofork --nopidfile </dev/null >"$dir/bus-address" \
    2>"$dir/dbus.log" &
  echo $! >"$dir/dbus.pid"
  wait_for bus_ready
  set_instance
  "${instance[@]}" pipewire </dev/null >/dev/null 2>"$dir/pipewire.log" &
  echo $! >"$dir/pipewire.pid"
  wait_for socket_ready
  "${instance[@]}" wireplumber </dev/null >/dev/null 2>"$dir/wireplumber.log" &
  echo $! >"$dir/wireplumber.pid"
  "${instance[@]}" pipewire-pulse </dev/null >/dev/null 2>"$dir/pipewire-pulse.log" &
  echo $! >"$dir/pipewire-pulse.pid"
  wait_for pulse_ready
  echo "PULSE_SERVER=$server"
}

case "$command" in
  start) start ;;
  stop) stop ;;
  *)
    echo "usage: pipewire_server.sh start|stop <dir> [<config-dir>]" >&2
    exit 2
    ;;
esac
