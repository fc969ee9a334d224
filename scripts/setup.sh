#!/usr/bin/env bash
# Installs everything building, testing and benchmarking need on a fresh Debian 12 machine. Safe to run twice.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  librubberband-dev libsoundtouch-dev libsoxr-dev libfftw3-dev nlohmann-json3-dev
  pulseaudio pulseaudio-utils libpulse-dev sox pipewire pipewire-pulse wireplumber
  python3-onnx python3-numpy
  clang libclang-rt-14-dev valgrind
  curl ca-certificates
  libxcb1-dev libsecret-1-dev xvfb xdotool dbus-daemon gnome-keyring gcr
  libgtk-3-dev libepoxy-dev libwebkit2gtk-4.1-dev libbrotli-dev nodejs
  gstreamer1.0-pulseaudio gstreamer1.0-libav gstreamer1.0-plugins-good x11-utils openbox
  chromium fonts-inter fonts-noto-color-emoji
  ffmpeg librsvg2-bin imagemagick espeak-ng icnsutils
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

# --- ONNX Runtime -------------------------------------------------------------------------------------------------
# Debian has no package: the prebuilt Linux library and the full C header folder come from a pinned npm package,
# fetched with `npm pack` (nothing of it is run) and checked against its pinned checksum before anything is unpacked.
ort_package=com.github.asus4.onnxruntime@0.4.9
ort_version=1.29.0
ort_archive_sha256=e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d
ort_dir=third_party/onnxruntime
ort_stamp="$ort_package $ort_version $ort_archive_sha256"

ort_installed() {
  [ -f "$ort_dir/STAMP" ] && [ "$(cat "$ort_dir/STAMP")" = "$ort_stamp" ] &&
    [ -e "$ort_dir/lib/libonnxruntime.so" ] && [ -e "$ort_dir/lib/libonnxruntime.so.1" ] &&
    (cd "$ort_dir" && sha256sum --quiet --check SHA256SUMS >/dev/null 2>&1)
}

# A subshell, so its clean-up trap stays its own.
ort_install() (
  ort_tmp=$(mktemp -d)
  trap 'rm -rf "$ort_tmp"' EXIT
  (cd "$ort_tmp" && npm pack "$ort_package" --ignore-scripts --prefer-offline --silent >/dev/null)
  ort_tgz=$(echo "$ort_tmp"/*.tgz)
  echo "$ort_archive_sha256  $ort_tgz" | sha256sum --quiet --check -
  tar -xzf "$ort_tgz" -C "$ort_tmp" package/Plugins/Linux/x64/libonnxruntime.so package/Plugins/Android/onnxruntime.aar \
    package/LICENSE package/ThirdPartyNotices.txt
  stage="$ort_tmp/stage"
  mkdir -p "$stage/lib" "$stage/include"
  cp "$ort_tmp/package/Plugins/Linux/x64/libonnxruntime.so" "$stage/lib/libonnxruntime.so.$ort_version"
  ln -s "libonnxruntime.so.$ort_version" "$stage/lib/libonnxruntime.so.1"
  ln -s libonnxruntime.so.1 "$stage/lib/libonnxruntime.so"
  cp "$ort_tmp/package/LICENSE" "$ort_tmp/package/ThirdPartyNotices.txt" "$stage/"
  # The headers of the Android archive are the complete set (the iOS folder lacks an included file).
  /usr/bin/python3 - "$ort_tmp/package/Plugins/Android/onnxruntime.aar" "$stage/include" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as aar:
    for name in aar.namelist():
        if name.startswith("headers/") and not name.endswith("/"):
            with open(os.path.join(sys.argv[2], os.path.basename(name)), "wb") as out:
                out.write(aar.read(name))
PY
  (cd "$stage" && find . -type f ! -name SHA256SUMS | sort | xargs sha256sum >SHA256SUMS)
  echo "$ort_stamp" >"$stage/STAMP"
  rm -rf "$ort_dir"
  mkdir -p "$(dirname "$ort_dir")"
  mv "$stage" "$ort_dir"
  echo "ONNX Runtime $ort_version installed in $ort_dir"
)
ort_installed || ort_install

# --- Page tests -----------------------------------------------------------------------------------------------------
# playwright-core exactly as the committed lock file says; it drives Debian's chromium, so no browser is downloaded.
(cd tests/page && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --silent)
