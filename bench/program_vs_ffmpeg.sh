#!/usr/bin/env bash
# What a user's recording costs: 10 s of a moving test picture filling a private X display of
# SIZE=WxH (1920x1080 by default) at FPS (30), Medium quality, with sound, recorded once by the
# whole program (build/bench/program_bench: "vorlix -record" with its main window shown, live
# preview and auto play off) and once by ffmpeg's x11grab with PulseAudio, both taking the
# system sound (the null sink's monitor) into AAC at 128 kbit/s, with libx264 at the same preset
# (veryfast, the program's), bit rate, rate cap, key-frame distance and no B-frames. Prints for
# each: CPU seconds (user+sys, and each) and minor page faults over the recording (for Vorlix read
# from /proc from its "-record" to the stop), frames written (ffprobe), duplicated and skipped
# grid frames; the steady state (faults and CPU seconds per second from 3 s to 9 s); then the
# size, rate, effects and the machine's load; the last line is "size <WxH> ratio <Vorlix CPU /
# ffmpeg CPU> sys_ratio <Vorlix sys / ffmpeg sys> skipped <Vorlix skipped grid frames>
# faults_ratio <steady faults/s, Vorlix / ffmpeg>".
# Exits non-zero when either output fails ffprobe.
# Vorlix draws the pointer only (as x11grab does); EFFECTS=7 records with the program's default
# effects (pointer, highlight and click rings). SOUND=both records the microphone too (ffmpeg
# still takes one source).
#
#   BUILD_DIR=build [SIZE=3840x2160] [FPS=60] [EFFECTS=7] bench/program_vs_ffmpeg.sh
# PICTURE=bars shows flat colour bars instead of the scrolling page of text and pictures (on the
# bars the encoder's key-picture choice flips with small details such as the pointer's highlight).
# KEEP_DIR=<folder> keeps both recordings there.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
PRESET=veryfast
BIN="$BUILD_DIR/bench/program_bench"
ANIMATE="$BUILD_DIR/bench/recorder"
[ -x "$BIN" ] && [ -x "$ANIMATE" ] && [ -x "$BUILD_DIR/vorlix" ] ||
  { echo "no $BIN, $ANIMATE or $BUILD_DIR/vorlix: build first (tools/build.sh)" >&2; exit 2; }

. tools/session.sh
trap session_stop EXIT
SIZE=${SIZE:-1920x1080}
W=${SIZE%x*} H=${SIZE#*x} FPS=${FPS:-30} SECONDS_=10
session_start_x 0 "$SIZE" >/dev/null
session_start_pulse >/dev/null
export HOME="$SESSION_DIR/home" XDG_CONFIG_HOME="$SESSION_DIR/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
OUT=${KEEP_DIR:-$SESSION_DIR/out}
mkdir -p "$OUT"
. bench/ffmpeg_side.sh

# The moving picture runs in its own process for both recordings (its CPU counts for neither).
"$ANIMATE" --animate 80 --rect 0,0,$W,$H --picture "${PICTURE:-page}" &
ANIM=$!
sleep 1

echo "== Vorlix, the whole program"
rm -rf "$OUT/vorlix" "$OUT/ffmpeg.mp4"
args=(--vorlix "$BUILD_DIR/vorlix" --seconds $SECONDS_ --size "$SIZE" --fps $FPS --effects "${EFFECTS:-1}"
      --sound "${SOUND:-system}" --out "$OUT/vorlix" --warm-mb "$(warm_mb)")
"$BIN" "${args[@]}" >"$OUT/vorlix.txt" || { cat "$OUT/vorlix.txt"; exit 1; }
cat "$OUT/vorlix.txt"
value() { awk -v k="$1" '$1==k{print $2}' "$OUT/vorlix.txt"; }
v_cpu=$(value cpu_seconds) v_user=$(value user_seconds) v_sys=$(value sys_seconds) v_flt=$(value minor_faults)
v_dup=$(value frames_repeated) v_skip=$(value frames_skipped) v_file=$(value file)
echo "$(value steady_faults_per_s) $(value steady_cpu_per_s)" >"$OUT/vorlix.steady"

echo "== ffmpeg x11grab + PulseAudio ($PRESET)"
ffmpeg_record "$OUT/ffmpeg.mp4" "$OUT/ffmpeg" -thread_queue_size 64 -f pulse -sample_rate 48000 -channels 2 \
  -i vorlix_sink.monitor -c:a aac -b:a 128k
kill "$ANIM" 2>/dev/null || true
wait "$ANIM" 2>/dev/null || true

report "$v_file" "effects ${EFFECTS:-1} sound ${SOUND:-system} picture ${PICTURE:-page}"
