#!/usr/bin/env bash
# Records 10 s of a moving 1920x1080 test picture at 30 fps (FPS=60 for 60), Medium quality, on a
# private X display, once with Vorlix's recorder (build/bench/recorder) and once with ffmpeg's
# x11grab using libx264 with the same preset, bit rate, rate cap, key-frame distance and no
# B-frames. Prints for each: CPU seconds (user+sys, and each), minor page faults in all and per
# recorded second, frames written (ffprobe), duplicated and skipped grid frames; the steady state
# (faults and CPU seconds per second from 3 s to 9 s, read from /proc); then the machine's load; the last line is "ratio <Vorlix CPU / ffmpeg CPU> sys_ratio <Vorlix sys / ffmpeg sys>
# skipped <Vorlix skipped frames>".
# Exits non-zero when either output fails ffprobe.
# Vorlix draws the pointer only (as x11grab does), so both encode the same picture; EFFECTS=<bits>
# picks other effects (EFFECTS=7: pointer, highlight and click rings, the program's defaults).
#
#   BUILD_DIR=build bench/record_vs_ffmpeg.sh [preset]      (preset: veryfast by default)
# KEEP_DIR=<folder> keeps both recordings there.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
PRESET=${1:-veryfast}
BIN="$BUILD_DIR/bench/recorder"
[ -x "$BIN" ] || { echo "no $BIN: build first (tools/build.sh)" >&2; exit 2; }

. tools/session.sh
trap session_stop EXIT
session_start_x 0 >/dev/null

W=1920 H=1080 FPS=${FPS:-30} SECONDS_=10
# Medium quality: width x height x fps x 7 / 100 x 2 bits per second (as the recorder computes it).
RATE=$(( W * H * FPS * 7 / 100 * 2 ))
OUT=${KEEP_DIR:-$(mktemp -d)}
mkdir -p "$OUT"
[ -n "${KEEP_DIR:-}" ] || trap 'session_stop; rm -rf "$OUT"' EXIT

# Minor faults and CPU ticks of a running process from 3 s to 9 s after its start: the steady
# state, without the start-up (libraries, encoder set-up) that both sides pay once.
steady() {  # steady <pid> <outfile>
  local a b
  sleep 3; a=$(awk '{print $10, $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo "0 0")
  sleep 6; b=$(awk '{print $10, $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo "0 0")
  echo "$a $b" | awk -v hz="$(getconf CLK_TCK)" '{printf "%d %.2f\n", ($3 - $1) / 6, ($4 - $2) / hz / 6}' >"$2"
}

# The moving picture runs in its own process for both recordings (its CPU counts for neither).
"$BIN" --animate 60 --rect 0,0,$W,$H &
ANIM=$!
sleep 1

echo "== Vorlix ($PRESET)"
rm -f "$OUT/vorlix.mp4" "$OUT/ffmpeg.mp4"
"$BIN" --out "$OUT/vorlix.mp4" --rect 0,0,$W,$H --fps $FPS --quality 1 --seconds $SECONDS_ --preset "$PRESET" \
  --effects "${EFFECTS:-1}" >"$OUT/vorlix.txt" &
VPID=$!
steady $VPID "$OUT/vorlix.steady"
wait $VPID
v_cpu=$(awk '$1=="cpu_seconds"{print $2}' "$OUT/vorlix.txt")
v_dup=$(awk '$1=="frames_repeated"{print $2}' "$OUT/vorlix.txt")
v_skip=$(awk '$1=="frames_skipped"{print $2}' "$OUT/vorlix.txt")
v_user=$(awk '$1=="user_seconds"{print $2}' "$OUT/vorlix.txt")
v_sys=$(awk '$1=="sys_seconds"{print $2}' "$OUT/vorlix.txt")
v_flt=$(awk '$1=="minor_faults"{print $2}' "$OUT/vorlix.txt")
cat "$OUT/vorlix.txt"

echo "== ffmpeg x11grab ($PRESET)"
/usr/bin/time -f '%U %S %R' -o "$OUT/ffmpeg.time" ffmpeg -nostdin -hide_banner -y -f x11grab -framerate $FPS -video_size ${W}x${H} -i "$DISPLAY+0,0" \
    -t $SECONDS_ -c:v libx264 -preset "$PRESET" -profile:v main -pix_fmt yuv420p -bf 0 -g $((FPS * 2)) \
    -b:v $RATE -maxrate $((RATE * 3 / 2)) -bufsize $((RATE * 2)) "$OUT/ffmpeg.mp4" 2>"$OUT/ffmpeg.log" &
TPID=$!
sleep 0.2
FPID=$(pgrep -P $TPID ffmpeg || echo $TPID)
steady "$FPID" "$OUT/ffmpeg.steady"
wait $TPID
f_cpu=$(tail -1 "$OUT/ffmpeg.time" | awk '{printf "%.2f", $1 + $2}')
f_user=$(tail -1 "$OUT/ffmpeg.time" | awk '{print $1}')
f_sys=$(tail -1 "$OUT/ffmpeg.time" | awk '{print $2}')
f_flt=$(tail -1 "$OUT/ffmpeg.time" | awk '{print $3}')
f_dup=$(grep -o "dup=[0-9]*" "$OUT/ffmpeg.log" | tail -1 | cut -d= -f2 || true); f_dup=${f_dup:-0}
f_drop=$(grep -o "drop=[0-9]*" "$OUT/ffmpeg.log" | tail -1 | cut -d= -f2 || true); f_drop=${f_drop:-0}
echo "cpu_seconds $f_cpu"
echo "user_seconds $f_user"
echo "sys_seconds $f_sys"
echo "minor_faults $f_flt"
echo "frames_repeated $f_dup"
echo "frames_skipped $f_drop"
kill "$ANIM" 2>/dev/null || true
wait "$ANIM" 2>/dev/null || true

frames() {
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets,codec_name,profile,bit_rate \
    -of default=nw=1 "$1"
}
rc=0
echo "== ffprobe"
if v_probe=$(frames "$OUT/vorlix.mp4"); then echo "vorlix: $(echo $v_probe)"; else echo "vorlix: ffprobe failed"; rc=1; fi
if f_probe=$(frames "$OUT/ffmpeg.mp4"); then echo "ffmpeg: $(echo $f_probe)"; else echo "ffmpeg: ffprobe failed"; rc=1; fi
printf 'steady (3 s to 9 s): vorlix %s faults/s %s cpu/s, ffmpeg %s faults/s %s cpu/s\n' \
  $(cat "$OUT/vorlix.steady") $(cat "$OUT/ffmpeg.steady")
printf 'vorlix cpu %s user %s sys %s faults %s (%s/s) frames %s duplicated %s skipped %s\n' "$v_cpu" "$v_user" \
  "$v_sys" "$v_flt" "$((v_flt / SECONDS_))" "$(echo "$v_probe" | awk -F= '/nb_read_packets/{print $2}')" "$v_dup" "$v_skip"
printf 'ffmpeg cpu %s user %s sys %s faults %s (%s/s) frames %s duplicated %s skipped %s\n' "$f_cpu" "$f_user" \
  "$f_sys" "$f_flt" "$((f_flt / SECONDS_))" "$(echo "$f_probe" | awk -F= '/nb_read_packets/{print $2}')" "$f_dup" "$f_drop"
echo "fps $FPS preset $PRESET effects ${EFFECTS:-1} load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ratio $(awk -v a="$v_cpu" -v b="$f_cpu" 'BEGIN{printf "%.2f", (b > 0 ? a / b : 0)}')" \
  "sys_ratio $(awk -v a="$v_sys" -v b="$f_sys" 'BEGIN{printf "%.2f", (b > 0 ? a / b : 0)}') skipped $v_skip"
exit $rc
