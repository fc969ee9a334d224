#!/usr/bin/env bash
# Installs everything building, testing and benchmarking need on a fresh Debian 12 machine. Safe to run twice.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  librubberband-dev libsoundtouch-dev libsoxr-dev libfftw3-dev nlohmann-json3-dev
  pulseaudio pulseaudio-utils libpulse-dev sox
  python3-onnx python3-numpy
  clang libclang-rt-14-dev valgrind
  curl ca-certificates
)
# npm comes with nodejs on some machines and as its own package on others.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
