#!/usr/bin/env bash
# Writes the window tests' small media files into <dir>/media: a 2 s H.264 clip with sound, a 1 s WAV tone and a
# 1 s MP3 tone. Safe to run again; it rewrites them.
set -euo pipefail
dir=${1:?usage: make_fixture_media.sh <dir>}
mkdir -p "$dir/media"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x90:rate=25 -f lavfi -i sine=frequency=440 \
  -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 64k -movflags +faststart "$dir/media/clip.mp4"
sox -n -r 22050 -c 1 -b 16 "$dir/media/tone.wav" synth 1 sine 660 gain -6
ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=550:duration=1 -ac 1 -ar 44100 -b:a 128k \
  "$dir/media/tone.mp3"
