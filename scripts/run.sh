#!/usr/bin/env bash
# Builds the engine and shows its main job: with a reachable audio server it lists the devices and runs a short live
# test of an effect preset (the changed voice on the default output); without one it converts a generated test signal
# offline with the same preset and says where the result is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target engine -j "$(nproc)"
engine="$build/engine/host/engine"
preset=roboter

if pactl info >/dev/null 2>&1; then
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
