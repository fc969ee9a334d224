#!/usr/bin/env bash
# Checks a media folder against the expected table: exactly the listed files, and per file its container, codec,
# pixel size, alpha, sample rate, channels, bit rate and duration, read with ffprobe and from the file headers.
# Prints one line per fault and exits 1 when there is any. Usage: check_assets.sh DIR TABLE
set -euo pipefail

dir=$1
table=$2
faults=0

fault() {
  echo "FAULT $1: $2"
  faults=$((faults + 1))
}

# HEAD: the first 4096 bytes of the file being checked, as hex; the checks read their headers from it.
HEAD=
# hex FILE OFFSET COUNT: the bytes as one lower-case hex string.
hex() { od -An -v -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'; }

# be32 FILE OFFSET: a big-endian 32-bit number.
be32() { echo $((16#$(hex "$1" "$2" 4))); }

# probe FILE: one ffprobe run; fills P with "format.<field>", "video.<field>" and "audio.<field>" (first stream of
# each type; fields: format_name, duration, codec_name, width, height, sample_rate, channels, bit_rate).
declare -A P
probe() {
  P=()
  local line key value field index
  local -a lines
  local -A types=()
  mapfile -t lines < <(ffprobe -v error -of flat -show_entries \
    format=format_name,duration:stream=codec_type,codec_name,width,height,sample_rate,channels,bit_rate "$1")
  for line in "${lines[@]}"; do
    key=${line%%=*}
    value=${line#*=}
    value=${value//\"/}
    case "$key" in
      format.*) P[$key]=$value ;;
      streams.stream.*.codec_type) index=${key#streams.stream.} && types[${index%%.*}]=$value ;;
    esac
  done
  for line in "${lines[@]}"; do
    key=${line%%=*}
    value=${line#*=}
    value=${value//\"/}
    case "$key" in
      streams.stream.*)
        index=${key#streams.stream.}
        field=${index#*.}
        index=${index%%.*}
        key="${types[$index]:-none}.$field"
        [ -n "${P[$key]+set}" ] || P[$key]=$value
        ;;
    esac
  done
}

# fits WANT VALUE TOLERANCE: VALUE lies in "lo-hi", or within TOLERANCE of a single number.
fits() {
  awk -v want="$1" -v v="$2" -v tol="$3" 'BEGIN {
    if (v == "" || v == "N/A") exit 1
    n = split(want, r, "-")
    if (n == 2) exit !(v + 0 >= r[1] + 0 && v + 0 <= r[2] + 0)
    d = v - want; if (d < 0) d = -d
    exit !(d <= tol + 1e-9)
  }'
}

expect() {
  local file=$1 what=$2 want=$3 got=$4
  [ "$want" = "$got" ] || fault "$file" "$what is '$got', expected '$want'"
}

expect_fits() {
  local file=$1 what=$2 want=$3 got=$4 tolerance=$5
  fits "$want" "$got" "$tolerance" || fault "$file" "$what is '$got', expected $want"
}

# The size from the JPEG's frame header (the first SOF marker after the segments before it).
check_jpeg() {
  local f=$1 rel=$2 w=$3 h=$4 offset=2 segment total
  [ "${HEAD:0:6}" = ffd8ff ] || { fault "$rel" "not a JPEG file"; return; }
  total=$(stat -c %s "$f")
  while [ $((offset + 9)) -lt "$total" ]; do
    if [ $((offset + 9)) -le $((${#HEAD} / 2)) ]; then
      segment=${HEAD:$((2 * offset)):18}
    else
      segment=$(hex "$f" "$offset" 9)
    fi
    [ "${segment:0:2}" = ff ] || break
    case "${segment:2:2}" in
      c[0-35-7] | c[9ab] | c[d-f])
        expect_fits "$rel" height "$h" $((16#${segment:10:4})) 0
        expect_fits "$rel" width "$w" $((16#${segment:14:4})) 0
        return
        ;;
    esac
    offset=$((offset + 2 + 16#${segment:4:4}))
  done
  fault "$rel" "no JPEG frame header"
}

check_png() {
  local f=$1 rel=$2 w=$3 h=$4 need_alpha=$5
  [ "${HEAD:0:16}" = 89504e470d0a1a0a ] || { fault "$rel" "not a PNG file"; return; }
  expect_fits "$rel" width "$w" $((16#${HEAD:32:8})) 0
  expect_fits "$rel" height "$h" $((16#${HEAD:40:8})) 0
  local colour_type=$((16#${HEAD:50:2}))
  if [ "$need_alpha" = 1 ] && [ "$colour_type" != 6 ] && [ "$colour_type" != 4 ]; then
    fault "$rel" "no alpha channel (PNG colour type $colour_type)"
  fi
}

check_mp3() {
  local f=$1 rel=$2 rate=$3 channels=$4 bitrate=$5 seconds=$6
  local offset=0
  if [ "${HEAD:0:6}" = 494433 ]; then # an ID3v2 tag: skip its sync-safe length
    local s=${HEAD:12:8}
    offset=$((10 + (16#${s:0:2} << 21) + (16#${s:2:2} << 14) + (16#${s:4:2} << 7) + 16#${s:6:2}))
  fi
  local frame
  if [ "$offset" -lt 4094 ]; then
    frame=${HEAD:$((2 * offset)):4}
  else
    frame=$(hex "$f" "$offset" 2)
  fi
  # Sync, MPEG version 1 and Layer III: 0xFFFA or 0xFFFB.
  [ "$frame" = fffb ] || [ "$frame" = fffa ] || fault "$rel" "first frame header $frame is not MPEG-1 Layer III"
  probe "$f"
  expect "$rel" container mp3 "${P[format.format_name]:-}"
  expect "$rel" codec mp3 "${P[audio.codec_name]:-}"
  expect "$rel" "sample rate" "$rate" "${P[audio.sample_rate]:-}"
  expect "$rel" channels "$channels" "${P[audio.channels]:-}"
  expect "$rel" "bit rate" "$bitrate" "${P[audio.bit_rate]:-}"
  expect_fits "$rel" duration "$seconds" "${P[format.duration]:-}" 0.05
}

check_wav() {
  local f=$1 rel=$2 rate=$3 channels=$4 seconds=$5
  [ "${HEAD:0:8}${HEAD:16:8}" = 5249464657415645 ] || { fault "$rel" "not a RIFF WAVE file"; return; }
  probe "$f"
  expect "$rel" codec pcm_s16le "${P[audio.codec_name]:-}"
  expect "$rel" "sample rate" "$rate" "${P[audio.sample_rate]:-}"
  expect "$rel" channels "$channels" "${P[audio.channels]:-}"
  expect_fits "$rel" duration "$seconds" "${P[format.duration]:-}" 0.05
}

# ICO: the icon directory lists exactly the expected square sizes (a size byte of 0 means 256).
check_ico() {
  local f=$1 rel=$2 sizes=$3 count i width found=""
  [ "${HEAD:0:8}" = 00000100 ] || { fault "$rel" "not an ICO file"; return; }
  count=$((16#${HEAD:10:2}${HEAD:8:2}))
  for ((i = 0; i < count; i++)); do
    width=$((16#${HEAD:$((12 + 32 * i)):2}))
    [ "$width" -eq 0 ] && width=256
    found="$found${found:+,}$width"
  done
  expect "$rel" "icon sizes" "$sizes" "$found"
}

# ICNS: the magic and a stated length equal to the file's.
check_icns() {
  local f=$1 rel=$2
  [ "${HEAD:0:8}" = 69636e73 ] || { fault "$rel" "not an ICNS file"; return; }
  expect "$rel" "stated length" "$(stat -c %s "$f")" $((16#${HEAD:8:8}))
}

# Top-level box types of an MP4 file, in file order.
mp4_boxes() {
  local f=$1 offset=0 size total
  total=$(stat -c %s "$f")
  while [ "$offset" -lt "$total" ]; do
    size=$(be32 "$f" "$offset")
    printf '%s ' "$(dd if="$f" bs=1 skip=$((offset + 4)) count=4 status=none | tr -c 'a-z0-9' '?')"
    if [ "$size" -eq 1 ]; then
      size=$((16#$(hex "$f" $((offset + 8)) 8)))
    elif [ "$size" -eq 0 ]; then
      size=$((total - offset))
    fi
    [ "$size" -ge 8 ] || { printf 'broken '; return; }
    offset=$((offset + size))
  done
}

check_mp4() {
  local f=$1 rel=$2 w=$3 h=$4 seconds=$5
  [ "${HEAD:8:8}" = 66747970 ] || { fault "$rel" "not an MP4 file (no ftyp box)"; return; }
  probe "$f"
  expect "$rel" "video codec" h264 "${P[video.codec_name]:-}"
  expect "$rel" width "$w" "${P[video.width]:-}"
  expect "$rel" height "$h" "${P[video.height]:-}"
  expect "$rel" "audio codec" aac "${P[audio.codec_name]:-}"
  expect_fits "$rel" duration "$seconds" "${P[format.duration]:-}" 0.05
  local boxes
  boxes=$(mp4_boxes "$f")
  case "$boxes" in
    *moov*mdat*) ;;
    *) fault "$rel" "moov box does not come before mdat (boxes: $boxes)" ;;
  esac
}

# The exact set of names.
expected=$(grep -v '^#' "$table" | cut -f1 | sort)
present=$(cd "$dir" && find . -type f -o -type l | sed 's|^\./||' | sort)
while read -r name; do
  [ -n "$name" ] && fault "$name" "missing"
done < <(comm -23 <(echo "$expected") <(echo "$present"))
while read -r name; do
  [ -n "$name" ] && fault "$name" "unexpected file"
done < <(comm -13 <(echo "$expected") <(echo "$present"))

while IFS=$'\t' read -r rel kind w h rate channels bitrate seconds; do
  case "$rel" in '#'* | '') continue ;; esac
  f="$dir/$rel"
  [ -f "$f" ] || continue
  HEAD=$(hex "$f" 0 4096)
  case "$kind" in
    jpeg) check_jpeg "$f" "$rel" "$w" "$h" ;;
    png) check_png "$f" "$rel" "$w" "$h" 0 ;;
    png-alpha) check_png "$f" "$rel" "$w" "$h" 1 ;;
    mp3) check_mp3 "$f" "$rel" "$rate" "$channels" "$bitrate" "$seconds" ;;
    wav) check_wav "$f" "$rel" "$rate" "$channels" "$seconds" ;;
    mp4) check_mp4 "$f" "$rel" "$w" "$h" "$seconds" ;;
    ico) check_ico "$f" "$rel" "$w" ;;
    icns) check_icns "$f" "$rel" ;;
    *) fault "$rel" "unknown kind '$kind' in the table" ;;
  esac
done <"$table"

if [ "$faults" -gt 0 ]; then
  echo "$faults fault(s) in $dir"
  exit 1
fi
echo "all $(echo "$expected" | wc -l) assets conform"
