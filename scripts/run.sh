#!/usr/bin/env bash
# The product's main job. With a display: builds the desktop application against the local account stand-in on
# loopback, starts both and prints the sign-in the stand-in accepts; without an audio server it says that the engine
# finds no devices. Without a display: the engine demo (a live test of an effect preset, or an offline conversion
# without an audio server). Ctrl-C ends everything started here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/run
stand_in_port=${ZP_STAND_IN_PORT:-8787}
account_origin="http://127.0.0.1:${stand_in_port}"
preset=roboter

started=()
stop_started() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  started=()
}
trap stop_started EXIT
trap 'exit 130' INT TERM

audio_server=false
if pactl info >/dev/null 2>&1; then audio_server=true; fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZP_BUILD_TESTS=OFF \
    -DZP_ACCOUNT_ORIGIN="$account_origin" >/dev/null
  cmake --build "$build" --target zirpomat-app engine -j "$(nproc)"

  node tools/account-stand-in/server.mjs --port "$stand_in_port" &
  started+=($!)
  for _ in $(seq 100); do
    curl -s -o /dev/null "$account_origin/" && break
    kill -0 "${started[0]}" 2>/dev/null || { echo "Konto-Stand-in startet nicht (Port ${stand_in_port} belegt?)." >&2; exit 1; }
    sleep 0.1
  done
  node --input-type=module -e "
    import { kStandInUsers } from './tools/account-stand-in/users.mjs';
    const u = kStandInUsers[0];
    console.log('Anmeldung: E-Mail ' + u.email + ', Passwort ' + u.password);"
  if [ "$audio_server" = false ]; then
    echo "Kein Audio-Server erreichbar: die Audio-Engine findet keine Geräte und lässt sich nicht einschalten."
  fi
  "$build/app/zirpomat-app" &
  started+=($!)
  app=$!
  status=0
  wait "$app" || status=$?
  exit "$status"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target engine -j "$(nproc)"
engine="$build/engine/host/engine"
echo "Keine Anzeige gefunden: Vorführung der Audio-Engine."
if [ "$audio_server" = true ]; then
  echo "Audio-Server erreichbar: Geräteliste, dann ${preset} live für 5 Sekunden (Mikrofon → Ausgabe)."
  "$engine" --list
  "$engine" --test "$preset" --seconds 5
else
  echo "Kein Audio-Server erreichbar: Testsignal wird erzeugt und offline mit ${preset} umgewandelt."
  mkdir -p out
  "$engine" --gen-test-wav out/testsignal.wav
  "$engine" --selftestdsp "$preset" out/testsignal.wav "out/testsignal.${preset}.wav"
  echo "Ergebnis: $(pwd)/out/testsignal.${preset}.wav (Eingang: $(pwd)/out/testsignal.wav)"
fi
