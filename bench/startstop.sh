#!/usr/bin/env bash
# Start and stop delay of the whole program with system sound and microphone on (SOUND=0: off),
# on a private X display and PulseAudio: RUNS recordings (3 by default) of SECONDS_ seconds each
# through build/bench/startstop_bench (see there), each printing its figures; then the machine's
# load. The delays are read from what each recording shows, not from a log. SIZE=1920x1080
# records the whole screen (SECONDS_=60 SIZE=1920x1080 RUNS=1: the stop of a one-minute 1080p
# recording). BUSY=1 fills the rectangle with ever-changing noise (a file as big as a busy desktop's);
# ANSWER=1 times `vorlix -wait` right after the stop (stop_answer_ms) beside the time the program
# took to make the file a regular MP4 (finish_ms): SECONDS_=600 SIZE=1920x1080 BUSY=1 ANSWER=1
# RUNS=1 is the stop of a ten-minute 1080p recording.
#
#   BUILD_DIR=build bench/startstop.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BIN="$BUILD_DIR/bench/startstop_bench"
[ -x "$BIN" ] && [ -x "$BUILD_DIR/vorlix" ] || { echo "no $BIN or $BUILD_DIR/vorlix: build first (tools/build.sh)" >&2; exit 2; }

. tools/session.sh
trap session_stop EXIT
session_start_x 0 >/dev/null
session_start_pulse >/dev/null
export HOME="$SESSION_DIR/home" XDG_CONFIG_HOME="$SESSION_DIR/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
rc=0
for i in $(seq "${RUNS:-3}"); do
  echo "== run $i"
  "$BIN" --vorlix "$BUILD_DIR/vorlix" --seconds "${SECONDS_:-3}" --sound "${SOUND:-1}" --size "${SIZE:-640x360}" --busy "${BUSY:-0}" --answer "${ANSWER:-0}" --out "$SESSION_DIR/out$i" || rc=1
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
exit $rc
