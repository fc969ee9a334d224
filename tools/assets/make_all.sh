#!/usr/bin/env bash
# Regenerates every media file of the page under src/assets and the build icons under app/icons, offline and from
# code alone; fixed seeds make a second run write the same files.
# Usage: tools/assets/make_all.sh [ENGINE]   ENGINE: the engine program; built into build/assets when not given.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

for tool in rsvg-convert convert espeak-ng sox ffmpeg png2icns cmake; do
  command -v "$tool" >/dev/null || {
    echo "make_all.sh: $tool fehlt (scripts/setup.sh installiert es)" >&2
    exit 1
  }
done
/usr/bin/python3 -c "import numpy" 2>/dev/null || {
  echo "make_all.sh: python3-numpy fehlt (scripts/setup.sh installiert es)" >&2
  exit 1
}

engine=${1:-}
if [ -z "$engine" ]; then
  cmake -S "$root" -B "$root/build/assets" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/assets" --target engine -j3 >/dev/null
  engine="$root/build/assets/engine/host/engine"
fi
[ -x "$engine" ] || {
  echo "make_all.sh: Engine-Programm nicht gefunden: $engine" >&2
  exit 1
}
engine=$(realpath "$engine")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
assets="$work/assets"
mkdir -p "$assets"

/usr/bin/python3 "$here/make_covers.py" "$assets"
/usr/bin/python3 "$here/make_brand.py" "$assets"
/usr/bin/python3 "$here/make_category_icons.py" "$assets"
/usr/bin/python3 "$here/make_empty_states.py" "$assets"
/usr/bin/python3 "$here/make_cursors.py" "$assets"
/usr/bin/python3 "$here/make_tiles.py" "$assets"
/usr/bin/python3 "$here/make_sounds.py" "$assets"
bash "$here/make_previews.sh" "$assets" "$engine"
/usr/bin/python3 "$here/make_videos.py" "$assets"
bash "$here/make_app_icons.sh" "$work/icons"

# Swap in whole folders, so a file dropped from the generator does not linger.
rm -rf "$root/src/assets" "$root/app/icons"
mkdir -p "$root/src"
mv "$assets" "$root/src/assets"
mv "$work/icons" "$root/app/icons"
echo "src/assets: $(find "$root/src/assets" -type f | wc -l) Dateien, $(du -sh "$root/src/assets" | cut -f1)"
