#!/usr/bin/env bash
# Starts or stops a private PipeWire instance with its pulse server, whose runtime folder, home and logs live in
# <dir>, reading the user configuration from <config-dir> (default <dir>/config, which stop removes with <dir>):
#   pipewire_server.sh start <dir> [<config-dir>] [devices [mic=<rate>x<channels>] [no-mic] [no-cable]]
#   (stops an instance left in <dir> first)
#   pipewire_server.sh stop <dir>
# Prints PULSE_SERVER=… once the pulse server answers. A session bus of its own, then pipewire, wireplumber and
# pipewire-pulse; no devices besides what the session manager finds (none on a machine without sound hardware).
# With devices, the test devices of pulse_server.sh follow, at 48000 Hz stereo and with the same options: sink
# zp_speakers (default), sink zp_mic_feed with the source zp_mic over its monitor (default input; in the format of
# mic=; left out with no-mic, which makes the speakers' monitor the default source) and sink zp_cable (left out with
# no-cable), each with a silent keep-alive stream. Only processes recorded in <dir> whose environment names this
# runtime folder are ever stopped.
set -euo pipefail

usage="usage: pipewire_server.sh start|stop <dir> [<config-dir>] [devices [mic=<rate>x<channels>] [no-mic] [no-cable]]"
command=${1:?$usage}
dir=${2:?$usage}
config=$dir/config
devices=no
mic=yes
mic_rate=48000
mic_channels=2
cable=yes
for option in "${@:3}"; do
  if [ "$option" = devices ]; then
    devices=yes
  elif [ "$option" = no-mic ]; then
    mic=no
  elif [ "$option" = no-cable ]; then
    cable=no
  elif [[ $option =~ ^mic=([1-9][0-9]*)x([1-9][0-9]*)$ ]]; then
    mic_rate=${BASH_REMATCH[1]}
    mic_channels=${BASH_REMATCH[2]}
  elif [ "$option" = "${3:-}" ]; then
    config=$option
  else
    echo "$usage" >&2
    exit 2
  fi
done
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
  local index file
  for file in "$dir"/keepalive-*.pid; do
    [ -e "$file" ] && stop_pid_file "$file"
  done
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
pactl_here() { "${instance[@]}" pactl --server="$server" "$@"; }
keepalives_connected() { [ "$(pactl_here list short sink-inputs | wc -l)" -ge "$1" ]; }
# Asks for $2 as the default $1 (sink or source) and holds once the server names it so: the session manager applies
# defaults on its own time, and one that comes up late under load has applied none yet.
default_is() { pactl_here set-default-"$1" "$2" && [ "$(pactl_here get-default-"$1")" = "$2" ]; }

# A null sink with a description and a silent keep-alive stream in its own format.
add_sink() {
  local name=$1 description=$2 rate=$3 channels=$4
  pactl_here load-module module-null-sink sink_name="$name" rate="$rate" channels="$channels" \
    sink_properties="'device.description=\"$description\"'" >/dev/null
  "${instance[@]}" pacat --server="$server" --playback --device="$name" --raw --format=s16le --rate="$rate" \
    --channels="$channels" --latency-msec=10 --stream-name=zp-keepalive </dev/zero >/dev/null \
    2>"$dir/keepalive-$name.log" &
  echo $! >"$dir/keepalive-$name.pid"
}

add_devices() {
  local sinks=1
  local default_source=zp_speakers.monitor
  add_sink zp_speakers "Lautsprecher (Test)" 48000 2
  if [ "$mic" = yes ]; then
    add_sink zp_mic_feed "Mikrofon-Zuspielung (Test)" "$mic_rate" "$mic_channels"
    # The module's own rate argument is not honoured here; the node's property is.
    pactl_here load-module module-remap-source source_name=zp_mic master=zp_mic_feed.monitor \
      channels="$mic_channels" source_properties="'device.description=\"Mikrofon (Test)\" audio.rate=$mic_rate'" \
      >/dev/null
    default_source=zp_mic
    sinks=$((sinks + 1))
  fi
  if [ "$cable" = yes ]; then
    add_sink zp_cable "CABLE Input (Zirpomat Test)" 48000 2
    sinks=$((sinks + 1))
  fi
  wait_for keepalives_connected "$sinks"
  wait_for default_is sink zp_speakers
  wait_for default_is source "$default_source"
}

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
  [ "$devices" = yes ] && add_devices
  echo "PULSE_SERVER=$server"
}

case "$command" in
  start) start ;;
  stop) stop ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
