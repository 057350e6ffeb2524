#!/usr/bin/env bash
# Records 10 s of a moving test picture filling a private X display of SIZE=WxH (1920x1080 by
# default) at 30 fps (FPS=60 for 60), Medium quality, once with Vorlix's recorder
# (build/bench/recorder) and once with ffmpeg's x11grab using libx264 with the same preset, bit
# rate, rate cap, key-frame distance and no B-frames. Prints for each: CPU seconds (user+sys, and
# each), minor page faults in all and per recorded second, frames written (ffprobe), duplicated
# and skipped grid frames; the steady state (faults and CPU seconds per second from 3 s to 9 s,
# read from /proc); then the size, rate, preset, effects and the machine's load; the last line is
# "size <WxH> ratio <Vorlix CPU / ffmpeg CPU> sys_ratio <Vorlix sys / ffmpeg sys> skipped <Vorlix
# skipped grid frames> faults_ratio <steady faults/s, Vorlix / ffmpeg>".
# Exits non-zero when either output fails ffprobe.
# Vorlix draws the pointer only (as x11grab does), so both encode the same picture; EFFECTS=<bits>
# picks other effects (EFFECTS=7: pointer, highlight and click rings, the program's defaults).
#
#   BUILD_DIR=build [SIZE=3840x2160] [FPS=60] [EFFECTS=7] bench/record_vs_ffmpeg.sh [preset]
# (preset: veryfast by default)
# PICTURE=bars shows flat colour bars instead of the scrolling page of text and pictures (on the
# bars the encoder's key-picture choice flips with small details such as the pointer's highlight).
# KEEP_DIR=<folder> keeps both recordings there.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
PRESET=${1:-veryfast}
BIN="$BUILD_DIR/bench/recorder"
[ -x "$BIN" ] || { echo "no $BIN: build first (tools/build.sh)" >&2; exit 2; }

. tools/session.sh
trap session_stop EXIT
SIZE=${SIZE:-1920x1080}
W=${SIZE%x*} H=${SIZE#*x} FPS=${FPS:-30} SECONDS_=10
session_start_x 0 "$SIZE" >/dev/null

OUT=${KEEP_DIR:-$(mktemp -d)}
mkdir -p "$OUT"
[ -n "${KEEP_DIR:-}" ] || trap 'session_stop; rm -rf "$OUT"' EXIT
. bench/ffmpeg_side.sh

# The moving picture runs in its own process for both recordings (its CPU counts for neither).
"$BIN" --animate 60 --rect 0,0,$W,$H --picture "${PICTURE:-page}" &
ANIM=$!
sleep 1

echo "== Vorlix ($PRESET)"
rm -f "$OUT/vorlix.mp4" "$OUT/ffmpeg.mp4"
warm_memory
"$BIN" --out "$OUT/vorlix.mp4" --rect 0,0,$W,$H --fps $FPS --quality 1 --seconds $SECONDS_ --preset "$PRESET" \
  --effects "${EFFECTS:-1}" >"$OUT/vorlix.txt" &
VPID=$!
steady $VPID "$OUT/vorlix.steady"
wait $VPID
value() { awk -v k="$1" '$1==k{print $2}' "$OUT/vorlix.txt"; }
v_cpu=$(value cpu_seconds) v_user=$(value user_seconds) v_sys=$(value sys_seconds) v_flt=$(value minor_faults)
v_dup=$(value frames_repeated) v_skip=$(value frames_skipped)
cat "$OUT/vorlix.txt"

echo "== ffmpeg x11grab ($PRESET)"
ffmpeg_record "$OUT/ffmpeg.mp4" "$OUT/ffmpeg"
kill "$ANIM" 2>/dev/null || true
wait "$ANIM" 2>/dev/null || true

report "$OUT/vorlix.mp4" "effects ${EFFECTS:-1} picture ${PICTURE:-page}"
