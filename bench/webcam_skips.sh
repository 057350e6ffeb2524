#!/usr/bin/env bash
# Records 10 s of a moving 1920x1080 test picture at 30 fps, Medium quality, on a private X display
# with Vorlix's recorder, once without and once with the webcam preview open inside the rectangle
# (a fake camera: VORLIX_TEST_WEBCAM, 640x480 at 30 fps). Prints each run's CPU seconds, duplicated
# and skipped grid frames; the last line is "skipped <without> <with> cpu_ratio <with / without>".
# The preview should skip no more grid frames than the plain recording.
#
#   BUILD_DIR=build bench/webcam_skips.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BIN="$BUILD_DIR/bench/recorder"
CAM="$BUILD_DIR/bench/webcam_preview"
[ -x "$BIN" ] && [ -x "$CAM" ] || { echo "no $BIN or $CAM: build first (tools/build.sh)" >&2; exit 2; }

. tools/session.sh
trap session_stop EXIT
session_start_x 0 >/dev/null

W=1920 H=1080 FPS=30 SECONDS_=10
OUT=$(mktemp -d)
trap 'session_stop; rm -rf "$OUT"' EXIT

"$BIN" --animate 60 --rect 0,0,$W,$H &
ANIM=$!
sleep 1

run() {  # $1 name
  "$BIN" --out "$OUT/$1.mp4" --rect 0,0,$W,$H --fps $FPS --quality 1 --seconds $SECONDS_ --effects 1 >"$OUT/$1.txt"
  echo "== $1"
  cat "$OUT/$1.txt"
}
value() { awk -v k="$2" '$1==k{print $2}' "$OUT/$1.txt"; }

run plain
VORLIX_TEST_WEBCAM="fake:Bench Camera" "$CAM" --rect 0,0,$W,$H >"$OUT/cam.txt" 2>&1 &
CAMPID=$!
for _ in $(seq 100); do grep -q "preview open" "$OUT/cam.txt" && break; sleep 0.1; done
grep -q "preview open" "$OUT/cam.txt" || { cat "$OUT/cam.txt"; echo "the preview did not open" >&2; exit 1; }
run webcam
kill "$CAMPID" "$ANIM" 2>/dev/null || true
wait "$CAMPID" "$ANIM" 2>/dev/null || true

echo "skipped $(value plain frames_skipped) $(value webcam frames_skipped) cpu_ratio $(awk -v a="$(value webcam cpu_seconds)" -v b="$(value plain cpu_seconds)" 'BEGIN{printf "%.2f", (b > 0 ? a / b : 0)}')"
