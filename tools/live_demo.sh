#!/usr/bin/env bash
# Drives the engine program over its control protocol, as the desktop application does: lists the devices, starts
# the default microphone and output with the preset "roboter", switches monitoring on (the changed voice is heard on
# the output) and shows the input level for a few seconds. Without a reachable audio server it says so and exits 1.
#   tools/live_demo.sh [engine program] [seconds]
set -euo pipefail

engine=${1:-build/run/engine/host/engine}
seconds=${2:-8}
preset=roboter

if [ ! -x "$engine" ]; then
  echo "Engine-Programm nicht gefunden: $engine (zuerst bauen, zum Beispiel mit scripts/run.sh)" >&2
  exit 2
fi

coproc ENGINE { "$engine" 2>/dev/null; }
reply=""
# Sends one command line and reads its one reply line into $reply.
send() {
  printf '%s\n' "$1" >&"${ENGINE[1]}"
  IFS= read -r reply <&"${ENGINE[0]}"
}
finish() {
  send '{"cmd":"stop"}'
  send '{"cmd":"quit"}'
  wait "$ENGINE_PID" || true
}

send '{"cmd":"list_devices"}'
if [[ $reply != '{"ok":true'* ]]; then
  echo "Kein Audio-Server erreichbar — die Live-Vorführung braucht PulseAudio oder PipeWire mit PulseAudio-Schnittstelle."
  echo "Antwort der Engine: $reply"
  finish
  exit 1
fi

echo "Geräte (list_devices):"
if [ -x /usr/bin/python3 ]; then
  /usr/bin/python3 -c '
import json, sys
d = json.loads(sys.argv[1])
for title, key in (("Eingänge", "inputs"), ("Ausgänge", "outputs")):
    print("  " + title + ":")
    for dev in d[key]:
        print("    " + ("* " if dev.get("default") else "  ") + dev["name"] + "  [" + dev["id"] + "]")
print("  Virtuelles Kabel gefunden: " + ("ja" if d["cable"] else "nein"))
' "$reply"
else
  echo "  $reply"
fi

send "{\"cmd\":\"set_voice\",\"id\":\"$preset\"}"
echo "Stimme: $reply"
send '{"cmd":"start"}'
if [[ $reply != '{"ok":true'* ]]; then
  echo "Start fehlgeschlagen: $reply"
  finish
  exit 1
fi
echo "Start: $reply"
send '{"cmd":"set_monitor","value":1}'
echo "Mithören: $reply — sprich ins Mikrofon, die veränderte Stimme kommt aus der Standardausgabe."
send '{"cmd":"status"}'
echo "Status: $reply"

bar='########################################'
for ((i = 0; i < seconds * 4; i++)); do
  sleep 0.25
  send '{"cmd":"get_level"}'
  db=-120.0
  if [[ $reply =~ \"db\":(-?[0-9.]+) ]]; then db=${BASH_REMATCH[1]}; fi
  # 0 to 40 marks for -60 dB to 0 dB.
  marks=$(awk -v db="$db" 'BEGIN { n = int((db + 60) * 40 / 60); if (n < 0) n = 0; if (n > 40) n = 40; print n }')
  printf 'Pegel %6s dB |%-40s|\n' "$db" "${bar:0:marks}"
done

send '{"cmd":"get_latency"}'
echo "Latenz: $reply"
finish
echo "Beendet."
