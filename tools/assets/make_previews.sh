#!/usr/bin/env bash
# Writes the thirty voice previews (MP3, MPEG-1 Layer III mono, 44.1 kHz, 128 kbit/s) into ASSETS/previews.
# Speech comes from espeak-ng; the seven voices that are effect presets run through the engine's own chain, the
# others get their colour from sox. Usage: make_previews.sh ASSETS ENGINE
set -euo pipefail

assets=$1
engine=$2
out="$assets/previews"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# engine name | spoken line | espeak voice | words per minute | espeak pitch | "engine" or sox effects
voices=$(
  cat <<'TABLE'
jonas|Hallo, ich bin Jonas. Der Shotcaller.|de+m3|178|45|highpass 220 lowpass 4800 overdrive 6 compand 0.02,0.2 -60,-60,-30,-12,0,-6 -9 -90 0.1
opa|Hallo, ich bin Opa Willi. Die Legende.|de+grandpa|125|30|tremolo 5.5 35 lowpass 4200 reverb 25
erzaehler|Hallo, ich bin der Erzähler. Hörbuch-Stimme.|de+m1|138|32|pitch -220 bass +6 treble -2 reverb 45 50 60
v15_male_teens|Hallo, ich bin Finn. Der Youngster.|de+m4|192|72|pitch 160 highpass 140
v21_male_twenties|Hallo, ich bin Lukas. Der Ranked-Grinder.|de+m2|184|55|equalizer 2500 1q +3
v24_male_thirties|Hallo, ich bin Markus. Der Stratege.|de+m5|162|46|bass +3 equalizer 3000 1q +2
v27_male_fourties|Hallo, ich bin Thomas. Der Veteran.|de+m6|156|38|pitch -110 bass +3
v30_male_fifties|Hallo, ich bin Jürgen. Der Boss.|de+m7|146|28|pitch -260 bass +5 overdrive 3
mls_5055|Hallo, ich bin Leon. Studio-Stimme.|de+m1|166|50|highpass 80 compand 0.01,0.15 -60,-60,-24,-10,0,-4 -9 -90 0.05 equalizer 4000 1q +3 reverb 12
mls_3503|Hallo, ich bin Ben. Der Entertainer.|de+max|196|62|chorus 0.6 0.9 50 0.4 0.25 2 -t
mls_4533|Hallo, ich bin Sophia. Die Gamerin.|de+f2|172|62|equalizer 3500 1q +2
mls_5753|Hallo, ich bin Felix. Der Caster.|de+m8|200|56|highpass 130 equalizer 3000 1q +4 compand 0.01,0.1 -60,-60,-20,-8,0,-3 -9 -90 0.05
mls_11927|Hallo, ich bin Noah. Der Chillige.|de+m3|136|40|pitch -60 lowpass 3400 reverb 35
mls_4536|Hallo, ich bin Paul. Der Profi.|de+adam|166|46|equalizer 1800 1q +2
mls_3494|Hallo, ich bin Luca. Der Flanker.|de+m2|190|62|pitch 90 highpass 160
mls_12415|Hallo, ich bin Elias. Der I G L.|de+benjamin|172|50|equalizer 2200 1q +2 reverb 10
mls_5283|Hallo, ich bin Moritz. Der Witzige.|de+m4|188|78|tremolo 7 18 pitch 60
mls_2946|Hallo, ich bin Henry. Der Ruhige.|de+m6|132|34|lowpass 3800 reverb 30 60 80
mia|Hallo, ich bin Mia. Das Gamer-Girl.|de+f4|182|70|pitch 120 equalizer 4000 1q +2
yuki|Hallo, ich bin Yuki. Anime.|de+f5|172|66|engine
nora|Hallo, ich bin Nora. Die Sanfte.|de+f1|136|50|lowpass 4200 reverb 40 60 70
lena|Hallo, ich bin Lena. Die Energische.|de+f3|204|62|engine
roboter|Hallo, ich bin Roboter. Sci-Fi Android.|de+m1|158|50|engine
daemon|Hallo, ich bin Dämon. Horror-Stimme.|de+m7|142|30|engine
alien|Hallo, ich bin Alien. Außerirdisch.|de+m2|164|55|engine
anime|Hallo, ich bin Kawaii. Anime-Charakter.|de+f5|186|92|pitch 450 highpass 200 equalizer 5000 1q +3
deepvoice|Hallo, ich bin Deep Voice. Movie-Trailer.|de+m1|128|18|pitch -480 bass +8 reverb 55 50 90
chipmunk|Hallo, ich bin Chipmunk. Hoch und ultraschnell.|de+m3|172|50|engine
funker|Hallo, ich bin Funkgerät. Funk und Radio.|de+m5|176|48|highpass 450 lowpass 2900 overdrive 14 equalizer 1500 1q +4
cyborg|Hallo, ich bin Cyborg. Halb Maschine.|de+m6|170|44|engine
TABLE
)

while IFS='|' read -r name line voice speed pitch colour; do
  espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$work/speech.wav" "$line"
  if [ "$colour" = engine ]; then
    # The engine's offline tool resamples only simple ratios, so it gets 48 kHz; its own log stays out of the way.
    sox -R "$work/speech.wav" -r 48000 "$work/speech48.wav" gain -6
    "$engine" --selftestdsp "$name" "$work/speech48.wav" "$work/coloured.wav" 2>"$work/engine.log" || {
      cat "$work/engine.log" >&2
      exit 1
    }
  else
    # shellcheck disable=SC2086 # the table's effect list is split into sox arguments on purpose
    sox -R "$work/speech.wav" -e floating-point -b 32 -r 44100 "$work/coloured.wav" gain -12 $colour
  fi
  # -V1: the engine's float WAV header lacks the optional extension that sox would otherwise warn about.
  sox -V1 -R "$work/coloured.wav" -b 16 -r 44100 -c 1 "$work/final.wav" pad 0.12 0.3 norm -1.5 fade t 0.01 -0 0.08
  ffmpeg -nostdin -loglevel error -y -i "$work/final.wav" -ac 1 -ar 44100 -c:a libmp3lame -b:a 128k \
    -map_metadata -1 -id3v2_version 0 -write_id3v1 0 -fflags +bitexact -flags:a +bitexact "$out/$name.mp3"
done <<<"$voices"
