#!/usr/bin/env bash
# Shows that the asset checker finds each kind of fault: a small fixture of real assets (one or two per kind) passes
# as it is, and each case of the table breaks one file and must be reported with its own message.
# Usage: check_assets_faults.sh ASSET_DIR TABLE
set -euo pipefail

assets=$1
table=$2
checker="$(dirname "$0")/check_assets.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fixture_files=(previews/jonas.mp3 sounds/vine.wav sounds/boom.wav cursors/cursor-hand.png icons/cat-anime.png
  empty/ghost.png voices/roboter.jpeg video/waveform-loop.mp4 video/onboarding-hero.mp4)
grep '^#' "$table" >"$work/table.tsv"
for f in "${fixture_files[@]}"; do
  grep -P "^\Q$f\E\t" "$table" >>"$work/table.tsv"
done

fresh_fixture() {
  rm -rf "$work/fixture"
  for f in "${fixture_files[@]}"; do
    mkdir -p "$work/fixture/$(dirname "$f")"
    cp "$assets/$f" "$work/fixture/$f"
  done
}

# The two helpers below are called from the case table through eval.
# set_byte FILE OFFSET HEX: overwrites one byte in place.
# shellcheck disable=SC2317
set_byte() { printf '%b' "\\x$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# A file that is MP4 boxes only, with the media data before the index.
# shellcheck disable=SC2317
boxes_out_of_order() {
  printf '\x00\x00\x00\x10ftypisom\x00\x00\x02\x00\x00\x00\x00\x08mdat\x00\x00\x00\x08moov' >"$1"
}

failures=0
fresh_fixture
if ! out=$(bash "$checker" "$work/fixture" "$work/table.tsv"); then
  echo "untouched fixture was rejected:"
  echo "$out"
  failures=1
fi

# case name | how the fixture is broken | a line the checker must print
cases=$(
  cat <<'TABLE'
missing file|rm fixture/previews/jonas.mp3|FAULT previews/jonas.mp3: missing
extra file|cp fixture/voices/roboter.jpeg fixture/voices/v24_male_thirties.jpeg|FAULT voices/v24_male_thirties.jpeg: unexpected file
picture too large|cp fixture/empty/ghost.png fixture/cursors/cursor-hand.png|FAULT cursors/cursor-hand.png: width is '1024', expected 32
no alpha channel|set_byte fixture/cursors/cursor-hand.png 25 02|FAULT cursors/cursor-hand.png: no alpha channel (PNG colour type 2)
JPEG named PNG|cp fixture/voices/roboter.jpeg fixture/icons/cat-anime.png|FAULT icons/cat-anime.png: not a PNG file
PNG named JPEG|cp fixture/empty/ghost.png fixture/voices/roboter.jpeg|FAULT voices/roboter.jpeg: not a JPEG file
sound too long|cp fixture/sounds/boom.wav fixture/sounds/vine.wav|FAULT sounds/vine.wav: duration is '1.300000', expected 0.9
MP3 named WAV|cp fixture/previews/jonas.mp3 fixture/sounds/boom.wav|FAULT sounds/boom.wav: not a RIFF WAVE file
MPEG-2 frame|set_byte fixture/previews/jonas.mp3 1 f3|FAULT previews/jonas.mp3: first frame header fff3 is not MPEG-1 Layer III
video too short|cp fixture/video/onboarding-hero.mp4 fixture/video/waveform-loop.mp4|FAULT video/waveform-loop.mp4: duration is '8.000000', expected 10
index after media data|boxes_out_of_order fixture/video/onboarding-hero.mp4|FAULT video/onboarding-hero.mp4: moov box does not come before mdat (boxes: ftyp mdat moov )
TABLE
)

while IFS='|' read -r name breakage message; do
  fresh_fixture
  (cd "$work" && eval "$breakage")
  if out=$(bash "$checker" "$work/fixture" "$work/table.tsv"); then
    echo "case '$name': checker accepted the broken fixture"
    failures=$((failures + 1))
  elif ! grep -qxF "$message" <<<"$out"; then
    echo "case '$name': expected the line \"$message\", got:"
    echo "$out"
    failures=$((failures + 1))
  fi
done <<<"$cases"

[ "$failures" -eq 0 ] && echo "every fault case was reported"
exit $((failures > 0))
