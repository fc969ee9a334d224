#!/usr/bin/env bash
# Starts or stops the tests' private PulseAudio server, whose socket, state and logs live in <dir>:
#   pulse_server.sh start <dir> [rate] [no-cable] [mic=<rate>x<channels>] [no-mic]   (stops a server left in <dir>
#   first)
#   pulse_server.sh stop <dir>
# Devices, all at <rate> Hz (48000 unless given) stereo: sink zp_speakers (default), sink zp_mic_feed with the
# source zp_mic over its monitor (default input), sink zp_cable (the virtual cable; left out with no-cable). With
# mic=, the feed and the microphone run in that format instead; with no-mic both are left out and the speakers'
# monitor is the default source, as a server without a microphone chooses. Every sink gets a silent keep-alive
# stream first, so no sink idles (an idle null sink delays captured audio and may change its rate). Only processes
# recorded in <dir> and started for <dir> are ever stopped.
set -euo pipefail

usage="usage: pulse_server.sh start <dir> [rate] [no-cable] [mic=<rate>x<channels>] [no-mic] | stop <dir>"
command=${1:?$usage}
dir=${2:?$usage}
rate=48000
cable=yes
mic=yes
mic_rate=
mic_channels=2
for option in "${@:3}"; do
  if [ "$option" = no-cable ]; then
    cable=no
  elif [ "$option" = no-mic ]; then
    mic=no
  elif [[ $option =~ ^mic=([1-9][0-9]*)x([1-9][0-9]*)$ ]]; then
    mic_rate=${BASH_REMATCH[1]}
    mic_channels=${BASH_REMATCH[2]}
  elif [[ $option =~ ^[1-9][0-9]*$ ]]; then
    rate=$option
  else
    echo "pulse_server.sh: not an option: $option" >&2
    exit 2
  fi
done
socket="$dir/native"
server="unix:$socket"
mic_rate=${mic_rate:-$rate}
sinks=(zp_speakers)
[ "$mic" = yes ] && sinks+=(zp_mic_feed)
[ "$cable" = yes ] && sinks+=(zp_cable)

# True when process $1 is alive and its command line names this folder's socket or script.
ours() {
  local pid=$1
  [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qxF -e "--server=$server" -e "$dir/server.pa"
}

# shellcheck source=stop_pid_file.sh
source "$(dirname "${BASH_SOURCE[0]}")/stop_pid_file.sh"

stop() {
  [ -d "$dir" ] || return 0
  local file
  for file in "$dir"/keepalive-*.pid; do
    [ -e "$file" ] && stop_pid_file "$file"
  done
  stop_pid_file "$dir/server.pid"
  rm -rf "$dir"
}

pactl_here() { pactl --server="$server" "$@"; }

# Waits up to 10 s for the condition command "$@" to hold while the server lives; fails with the server log otherwise.
# Only liveness is tested here: right after the fork the server's command line is still this script's.
wait_for() {
  local pid
  pid=$(cat "$dir/server.pid")
  for _ in $(seq 100); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "pulse_server.sh: gave up waiting for: $*" >&2
  cat "$dir/server.log" >&2 || true
  return 1
}

keepalives_connected() {
  [ "$(pactl_here list short sink-inputs | wc -l)" -ge "${#sinks[@]}" ]
}

start() {
  stop
  mkdir -p "$dir/config" "$dir/runtime"
  chmod 700 "$dir" "$dir/runtime"
  cat >"$dir/server.pa" <<PA
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
load-module module-null-sink sink_name=zp_speakers rate=$rate channels=2 norewinds=1 sink_properties="device.description='Lautsprecher (Test)'"
set-default-sink zp_speakers
PA
  if [ "$mic" = yes ]; then
    cat >>"$dir/server.pa" <<PA
load-module module-null-sink sink_name=zp_mic_feed rate=$mic_rate channels=$mic_channels norewinds=1 sink_properties="device.description='Mikrofon-Zuspielung (Test)'"
load-module module-remap-source source_name=zp_mic master=zp_mic_feed.monitor rate=$mic_rate channels=$mic_channels source_properties="device.description='Mikrofon (Test)'"
set-default-source zp_mic
PA
  else
    echo "set-default-source zp_speakers.monitor" >>"$dir/server.pa"
  fi
  if [ "$cable" = yes ]; then
    echo "load-module module-null-sink sink_name=zp_cable rate=$rate channels=2 norewinds=1 sink_properties=\"device.description='CABLE Input (Zirpomat Test)'\"" >>"$dir/server.pa"
  fi
  # Root may run this per-user server: with HOME and the runtime folders inside <dir> it touches nothing else.
  HOME="$dir" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" PULSE_RUNTIME_PATH="$dir/runtime" \
    pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit --system=no \
    --realtime=yes --high-priority=yes --use-pid-file=no --log-target="file:$dir/server.log" \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/server.pid"
  wait_for pactl_here info

  local sink sink_rate sink_channels
  for sink in "${sinks[@]}"; do
    sink_rate=$rate
    sink_channels=2
    if [ "$sink" = zp_mic_feed ]; then
      sink_rate=$mic_rate
      sink_channels=$mic_channels
    fi
    pacat --server="$server" --playback --device="$sink" --raw --format=s16le --rate="$sink_rate" \
      --channels="$sink_channels" \
      --latency-msec=10 --stream-name=zp-keepalive </dev/zero >/dev/null 2>"$dir/keepalive-$sink.log" &
    echo $! >"$dir/keepalive-$sink.pid"
  done
  wait_for keepalives_connected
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
