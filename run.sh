#!/usr/bin/env bash
# Installs what is missing, builds and starts Vorlix. Without a display it starts a private Xvfb
# with a window manager and says how to look at it.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh all
tools/build.sh vorlix vorlix_runtime_files
if [ -z "${DISPLAY:-}" ]; then
  . tools/session.sh
  trap session_stop EXIT
  trap 'exit 130' INT TERM
  session_start_x 1
  if [ -z "${PULSE_SERVER:-}" ] && ! pactl info >/dev/null 2>&1; then session_start_pulse; fi
  echo "Vorlix runs on the private display $DISPLAY (XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR)."
  if [ -n "${PULSE_SERVER:-}" ]; then
    echo "Its sound server: PULSE_SERVER=$PULSE_SERVER (for example: PULSE_SERVER=$PULSE_SERVER pactl list short sources)."
  else
    echo "Its sound server is the one of this session (pactl info)."
  fi
  echo "Take a picture of it with: ffmpeg -v error -f x11grab -video_size 1920x1080 -i $DISPLAY -frames:v 1 shot.png"
  # In the background and in a session of its own, so that Ctrl-C or a TERM reaches the script
  # alone, which then ends Vorlix with one TERM (it closes as "vorlix -exit" does, a recording is
  # finished) and, once Vorlix has gone, the private servers it used.
  setsid ./build/vorlix "$@" &
  vorlix_pid=$!
  trap 'kill -TERM "$vorlix_pid" 2>/dev/null; wait "$vorlix_pid" 2>/dev/null; exit 130' INT TERM
  wait "$vorlix_pid" || true
else
  exec ./build/vorlix "$@"
fi
