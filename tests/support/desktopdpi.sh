#!/usr/bin/env bash
# Runs a command on an X display of its own (DESKTOP_SIZE, 1920x1080 by default, with a window
# manager, compositor and tray) whose
# desktop is scaled the way desktop settings scale it: `Xft.dpi: <dpi>` merged into the display's
# X resources with xrdb (0: no Xft.dpi at all). The display, its window manager and its
# XDG_RUNTIME_DIR are private to the command, so it neither sees nor disturbs other tests' windows
# and instances; PulseAudio and D-Bus stay those of the caller, unless DESKTOP_PULSE=1 gives the
# command a sound server of its own too (whose device list no other test changes meanwhile).
# Usage: desktopdpi.sh <dpi> <command> [args...]
set -uo pipefail
. "$(cd "$(dirname "$0")/../.." && pwd)/tools/session.sh"
trap session_stop EXIT
dpi=$1
shift
session_start_x 1 "${DESKTOP_SIZE:-1920x1080}" || exit 1
if [ "${DESKTOP_PULSE:-0}" = 1 ]; then
  session_start_pulse || exit 1
fi
if [ "$dpi" != 0 ]; then
  printf 'Xft.dpi:\t%s\n' "$dpi" | xrdb -merge || exit 1
fi
"$@"
