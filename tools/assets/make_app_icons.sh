#!/usr/bin/env bash
# Writes the build icons into ICONS (app/icons) from the app icon with transparent corners: the three PNGs the build
# names, icon.ico (16, 24, 32, 48, 64, 256 px), icon.icns and the hicolor set a Linux launcher looks up.
# Usage: make_app_icons.sh ICONS
set -euo pipefail

icons=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$icons"

/usr/bin/python3 "$here/make_brand.py" --icon-svg "$work/icon.svg"

# render SIZE OUT: the icon at SIZE px as 8-bit RGBA without time chunks.
render() {
  rsvg-convert -f png -w "$1" -h "$1" -o "$work/raw.png" "$work/icon.svg"
  convert "$work/raw.png" -strip -define png:exclude-chunks=date,time "png32:$2"
}

for size in 16 24 32 48 64 128 256 512; do
  render "$size" "$work/$size.png"
done
cp "$work/32.png" "$icons/32x32.png"
cp "$work/128.png" "$icons/128x128.png"
cp "$work/256.png" "$icons/128x128@2x.png"
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png" "$icons/icon.ico"
png2icns "$icons/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" "$work/256.png" \
  "$work/512.png" >/dev/null

for size in 16 24 32 48 64 128 256; do
  mkdir -p "$icons/hicolor/${size}x$size/apps"
  cp "$work/$size.png" "$icons/hicolor/${size}x$size/apps/zirpomat-app.png"
done
