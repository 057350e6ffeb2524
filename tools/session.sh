# Sourced by test.sh and run.sh: starts a private X display and PulseAudio server and stops exactly
# the processes it started. Functions:
#   session_start_x [with_extras] [WxH]
#                                   Xvfb of that size (1920x1080 by default) at 24 bits
#                                   (-noreset, -displayfd) + openbox; with_extras=1 adds
#                                   xcompmgr and trayer. Exports DISPLAY.
#   session_start_pulse             PulseAudio with null sinks (48 kHz and 44.1 kHz), a null source
#                                   and a 660 Hz sine source. Exports PULSE_SERVER. The null sinks
#                                   run without rewinds (50 ms blocks, as a sound card's period):
#                                   with rewinds an idle one sleeps in 2-s blocks, and a stream
#                                   started then waits out the block, which no real device does.
#   session_start_dbus              a private session bus. Exports DBUS_SESSION_BUS_ADDRESS.
#   session_stop                    kills what was started, by pid.
# Everything lives under $SESSION_DIR (a fresh temporary folder), with its own HOME and
# XDG_RUNTIME_DIR of mode 0700. Each server runs in a session of its own (setsid), out of the
# terminal's process group: Ctrl-C reaches the script, which ends its program first and the
# servers after it (session_stop), never the X server under a program that is still closing.

SESSION_PIDS=()
SESSION_DIR=""

session_init() {
  [ -n "$SESSION_DIR" ] && return 0
  SESSION_DIR=$(mktemp -d /tmp/vorlix-session-XXXXXX)
  mkdir -p "$SESSION_DIR/home" "$SESSION_DIR/runtime"
  chmod 700 "$SESSION_DIR/runtime" "$SESSION_DIR/home"
  export XDG_RUNTIME_DIR="$SESSION_DIR/runtime"
}

session_wait_for() {  # session_wait_for <seconds> <command...>
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.05
  done
}

session_start_x() {
  session_init
  local extras=${1:-1}
  local size=${2:-1920x1080}
  local fifo="$SESSION_DIR/displayfd"
  mkfifo "$fifo"
  setsid Xvfb -noreset -displayfd 3 -screen 0 ${size}x24 -nolisten tcp +extension RANDR \
    3>"$fifo" >"$SESSION_DIR/xvfb.log" 2>&1 &
  SESSION_PIDS+=($!)
  local num
  read -r -t 20 num <"$fifo" || { echo "session: Xvfb did not start" >&2; cat "$SESSION_DIR/xvfb.log" >&2; return 1; }
  export DISPLAY=":$num"
  session_wait_for 10 xdpyinfo || { echo "session: display $DISPLAY not answering" >&2; return 1; }
  HOME="$SESSION_DIR/home" setsid openbox --sm-disable >"$SESSION_DIR/openbox.log" 2>&1 &
  SESSION_PIDS+=($!)
  # Wait until the window manager owns its selection, so tests start with a managed screen.
  session_wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
  if [ "$extras" = 1 ]; then
    setsid xcompmgr >"$SESSION_DIR/xcompmgr.log" 2>&1 &
    SESSION_PIDS+=($!)
    setsid trayer --edge top --align right --widthtype pixel --width 120 --height 24 --SetDockType true \
      >"$SESSION_DIR/trayer.log" 2>&1 &
    SESSION_PIDS+=($!)
    session_wait_for 10 sh -c "xprop -root | grep -q _NET_SYSTEM_TRAY_S" || true
  fi
}

session_start_pulse() {
  session_init
  local pdir="$SESSION_DIR/pulse"
  mkdir -p "$pdir/home" "$pdir/runtime" "$pdir/state"
  chmod 700 "$pdir/home" "$pdir/runtime"
  HOME="$pdir/home" XDG_RUNTIME_DIR="$pdir/runtime" PULSE_STATE_PATH="$pdir/state" \
    setsid pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
      --disable-shm=yes \
      --load="module-null-sink sink_name=vorlix_sink rate=48000 channels=2 norewinds=1 sink_properties=device.description=Vorlix-Null-Output" \
      --load="module-null-sink sink_name=vorlix_sink44 rate=44100 channels=2 norewinds=1 sink_properties=device.description=Vorlix-Null-Output-44k" \
      --load="module-null-source source_name=vorlix_source rate=48000 channels=2 description=Vorlix-Null-Input" \
      --load="module-sine-source source_name=vorlix_sine frequency=660 rate=48000" \
      --load="module-native-protocol-unix auth-anonymous=1 socket=$pdir/native" \
      --load="module-always-sink" \
      >"$SESSION_DIR/pulse.log" 2>&1 &
  SESSION_PIDS+=($!)
  export PULSE_SERVER="unix:$pdir/native"
  session_wait_for 20 pactl info || { echo "session: PulseAudio did not start" >&2; cat "$SESSION_DIR/pulse.log" >&2; return 1; }
  pactl set-default-sink vorlix_sink
  pactl set-default-source vorlix_source
}

session_start_dbus() {
  session_init
  local address pid
  { read -r address; read -r pid; } < <(setsid dbus-daemon --session --nofork --print-address=1 --print-pid=1 \
    --address="unix:path=$SESSION_DIR/bus" 2>"$SESSION_DIR/dbus.log" &)
  [ -n "$pid" ] || { echo "session: dbus-daemon did not start" >&2; cat "$SESSION_DIR/dbus.log" >&2; return 1; }
  SESSION_PIDS+=("$pid")
  export DBUS_SESSION_BUS_ADDRESS="$address"
}

session_stop() {
  local pid
  for ((i=${#SESSION_PIDS[@]}-1; i>=0; i--)); do
    pid=${SESSION_PIDS[i]}
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${SESSION_PIDS[@]}"; do
    for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SESSION_PIDS=()
  [ -n "$SESSION_DIR" ] && rm -rf "$SESSION_DIR"
  SESSION_DIR=""
}
