#!/usr/bin/env bash
# Installs what is missing, builds and starts Vorlix. Without a display it starts a private Xvfb
# with a window manager and says how to look at it.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh all
tools/build.sh
if [ -z "${DISPLAY:-}" ]; then
  . tools/session.sh
  trap session_stop EXIT
  session_start_x 1
  if [ -z "${PULSE_SERVER:-}" ] && ! pactl info >/dev/null 2>&1; then session_start_pulse; fi
  echo "Vorlix runs on the private display $DISPLAY (XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR)."
  echo "Look at it with: DISPLAY=$DISPLAY xwd -root | convert xwd:- shot.png   (or x11vnc -display $DISPLAY)"
  ./build/vorlix "$@"
else
  exec ./build/vorlix "$@"
fi
