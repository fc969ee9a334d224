#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks the layout a user gets: the program, the engine where the shell
# looks first, ONNX Runtime resolved inside the prefix, the launcher and its icons; the installed engine runs.
#   install_layout.sh <build dir> <keep prefix here>
set -euo pipefail
build=${1:?usage: install_layout.sh build-dir prefix}
prefix=${2:?usage: install_layout.sh build-dir prefix}
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install_layout: $*" >&2; exit 1; }
for file in bin/zirpomat-app bin/resources/engine/engine; do
  [ -x "$prefix/$file" ] || fail "missing program $file"
done
for file in lib/libonnxruntime.so.1 share/applications/com.zirpomat.app.desktop; do
  [ -e "$prefix/$file" ] || fail "missing $file"
done
grep -qx 'Icon=com.zirpomat.app' "$prefix/share/applications/com.zirpomat.app.desktop" || fail "launcher names another icon"
for size in 16 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/com.zirpomat.app.png"
  [ -s "$icon" ] || fail "missing icon ${size}x${size}"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "icon ${size}x${size} has another size"
done

# The engine's library comes from the prefix, not from the source or build tree.
engine="$prefix/bin/resources/engine/engine"
resolved=$(ldd "$engine" | awk '/libonnxruntime/ {print $3}')
[ -n "$resolved" ] || fail "engine does not load ONNX Runtime"
[ "$(realpath "$resolved")" = "$(realpath "$prefix/lib/libonnxruntime.so.1")" ] || fail "ONNX Runtime from $resolved"
if readelf -d "$engine" "$prefix/bin/zirpomat-app" | grep -E 'R(UN)?PATH' | grep -qF "$(realpath "$build")"; then
  fail "an installed program's run path points into the build tree"
fi

# It runs from a folder outside both trees.
(cd / && "$engine" --help) >"$prefix/help.txt" 2>&1 || fail "installed engine --help failed: $(cat "$prefix/help.txt")"
[ -s "$prefix/help.txt" ] || fail "installed engine printed no help"
echo "install layout ok in $prefix"
