#!/usr/bin/env bash
# Synthesises the six app sounds into assets/sounds/ (mono, 16-bit, 48 kHz WAV). The sounds are
# our own: short sine notes with a soft attack, an exponential decay and a quiet octave above for
# warmth. Re-running the script gives the same bytes (ffmpeg writes no encoder tag with
# -bitexact), so the committed files can be checked against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/assets/sounds
mkdir -p "$out"

# note FREQUENCY START LENGTH DECAY: one note as an ffmpeg expression of t (seconds).
note() {
  local f=$1 s=$2 d=$3 k=$4
  printf '+between(t,%s,%s)*min(1,(t-%s)/0.006)*exp(-%s*(t-%s))*(sin(2*PI*%s*(t-%s))+0.18*sin(4*PI*%s*(t-%s)))' \
    "$s" "$s+$d" "$s" "$k" "$s" "$f" "$s" "$f" "$s"
}

# render NAME SECONDS GAIN NOTES...: sums the notes, scales them and fades the last 30 ms out.
render() {
  local name=$1 seconds=$2 gain=$3
  shift 3
  local expression="0"
  for part in "$@"; do expression+=$part; done
  local fade_start
  fade_start=$(awk -v s="$seconds" 'BEGIN { printf "%.3f", s - 0.03 }')
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=exprs='${gain}*(${expression})':s=48000:d=${seconds}" \
    -af "afade=t=out:st=${fade_start}:d=0.03" \
    -ac 1 -c:a pcm_s16le -fflags +bitexact -flags:a +bitexact -map_metadata -1 \
    "$out/$name.wav"
}

# A new message: two quick high notes, a fourth apart.
render message 0.32 0.45 "$(note 1318.5 0 0.32 14)" "$(note 1760 0.07 0.25 16)"
# Someone calls: a bright three-note figure, twice.
render call_incoming 1.3 0.4 \
  "$(note 987.8 0 0.2 9)" "$(note 1318.5 0.12 0.2 9)" "$(note 1568 0.24 0.35 7)" \
  "$(note 987.8 0.65 0.2 9)" "$(note 1318.5 0.77 0.2 9)" "$(note 1568 0.89 0.41 7)"
# Our own call is ringing: a calm two-tone ring.
render call_outgoing 1.0 0.35 "$(note 440 0 1.0 2.5)" "$(note 480 0 1.0 2.5)"
# The call is connected: a rising major arpeggio.
render call_connected 0.5 0.4 "$(note 659.3 0 0.5 8)" "$(note 830.6 0.08 0.42 8)" "$(note 987.8 0.16 0.34 7)"
# A member joins the voice channel: two rising notes.
render voice_join 0.34 0.42 "$(note 784 0 0.34 11)" "$(note 1174.7 0.09 0.25 11)"
# A member leaves the voice channel: the same two notes falling.
render voice_leave 0.34 0.42 "$(note 1174.7 0 0.34 11)" "$(note 784 0.09 0.25 11)"
