# Sourced by the benches that hold Vorlix against ffmpeg. Functions:
#   steady <pid> <outfile>      "faults/s cpu-s/s" of a running process from 3 s to 9 s after the
#                               call: the steady state, without the start-up (libraries, encoder
#                               set-up) that both sides pay once.
#   ffmpeg_record <out.mp4> <log-prefix> [input options...]
#                               records SECONDS_ s of the display's W x H at FPS with libx264 at
#                               PRESET and the Medium bit rate (as Vorlix computes it), rate cap,
#                               key-frame distance and no B-frames; extra input options (a sound
#                               source and its encoder) go before the output. Writes
#                               <log-prefix>.time, .log, .steady and sets f_cpu f_user f_sys f_flt
#                               f_dup f_drop.
#   warm_memory                 makes warm_mb MiB of free memory present and frees it, right
#                               before a side starts (see below).
#   probe <file>                codec, profile, bit rate and packet count of the video (ffprobe).
#   report <vorlix.mp4> <what>  probes both files, prints both sides' figures (v_* as ffmpeg_record's
#                               f_*, and $OUT/vorlix.steady), the size, rate, preset, <what> and the
#                               load, and last the ratios; exits 1 when either file fails ffprobe.

steady() {  # steady <pid> <outfile>
  local a b
  sleep 3; a=$(awk '{print $10, $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo "0 0")
  sleep 6; b=$(awk '{print $10, $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo "0 0")
  echo "$a $b" | awk -v hz="$(getconf CLK_TCK)" '{printf "%d %.2f\n", ($3 - $1) / 6, ($4 - $2) / hz / 6}' >"$2"
}

# This machine is virtual, and its host takes back guest memory that has lain free for a while:
# the first program to touch much memory after an idle moment waits for the host to back its
# pages again. At 3840x2160 that was 4.1 s of kernel time for ffmpeg run first against 0.6 s for
# the same ffmpeg run right after it (and 3.9 s against 0.9 s for Vorlix's recorder), so whichever
# side ran first paid several times the other's kernel time. Each side is therefore started right
# after the same warming: as much memory as an encoder of the size uses (64 pictures of
# W x H x 4 bytes, 2 GiB at 3840x2160) written once, in huge pages as libx264 asks for its
# pictures, and freed.
warm_mb() { echo $(( W * H * 4 * 64 / 1048576 )); }
warm_memory() { python3 "$(dirname "${BASH_SOURCE[0]}")/warm_memory.py" "$(warm_mb)"; }

ffmpeg_record() {  # ffmpeg_record <out.mp4> <log-prefix> [input options...]
  local out=$1 p=$2
  shift 2
  warm_memory
  # Medium quality: width x height x fps x 7 / 100 x 2 bits per second.
  local rate=$(( W * H * FPS * 7 / 100 * 2 ))
  /usr/bin/time -f '%U %S %R' -o "$p.time" ffmpeg -nostdin -hide_banner -y \
      -f x11grab -framerate "$FPS" -video_size "${W}x${H}" -i "$DISPLAY+0,0" "$@" \
      -t "$SECONDS_" -c:v libx264 -preset "$PRESET" -profile:v main -pix_fmt yuv420p -bf 0 -g $((FPS * 2)) \
      -b:v $rate -maxrate $((rate * 3 / 2)) -bufsize $((rate * 2)) "$out" 2>"$p.log" &
  local tpid=$! fpid
  sleep 0.2
  fpid=$(pgrep -P $tpid ffmpeg || echo $tpid)
  steady "$fpid" "$p.steady"
  wait $tpid
  f_cpu=$(tail -1 "$p.time" | awk '{printf "%.2f", $1 + $2}')
  f_user=$(tail -1 "$p.time" | awk '{print $1}')
  f_sys=$(tail -1 "$p.time" | awk '{print $2}')
  f_flt=$(tail -1 "$p.time" | awk '{print $3}')
  f_dup=$(grep -o "dup=[0-9]*" "$p.log" | tail -1 | cut -d= -f2 || true); f_dup=${f_dup:-0}
  f_drop=$(grep -o "drop=[0-9]*" "$p.log" | tail -1 | cut -d= -f2 || true); f_drop=${f_drop:-0}
  echo "cpu_seconds $f_cpu"
  echo "user_seconds $f_user"
  echo "sys_seconds $f_sys"
  echo "minor_faults $f_flt"
  echo "frames_repeated $f_dup"
  echo "frames_skipped $f_drop"
}

probe() {
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets,codec_name,profile,bit_rate \
    -of default=nw=1 "$1"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", (b > 0 ? a / b : 0)}'; }

report() {  # report <vorlix.mp4> <what>
  local rc=0 v_probe f_probe
  echo "== ffprobe"
  if v_probe=$(probe "$1"); then echo "vorlix: $(echo $v_probe)"; else echo "vorlix: ffprobe failed"; rc=1; fi
  if f_probe=$(probe "$OUT/ffmpeg.mp4"); then echo "ffmpeg: $(echo $f_probe)"; else echo "ffmpeg: ffprobe failed"; rc=1; fi
  printf 'steady (3 s to 9 s): vorlix %s faults/s %s cpu/s, ffmpeg %s faults/s %s cpu/s\n' \
    $(cat "$OUT/vorlix.steady") $(cat "$OUT/ffmpeg.steady")
  printf 'vorlix cpu %s user %s sys %s faults %s (%s/s) frames %s duplicated %s skipped %s\n' "$v_cpu" "$v_user" \
    "$v_sys" "$v_flt" "$((v_flt / SECONDS_))" "$(echo "$v_probe" | awk -F= '/nb_read_packets/{print $2}')" "$v_dup" "$v_skip"
  printf 'ffmpeg cpu %s user %s sys %s faults %s (%s/s) frames %s duplicated %s skipped %s\n' "$f_cpu" "$f_user" \
    "$f_sys" "$f_flt" "$((f_flt / SECONDS_))" "$(echo "$f_probe" | awk -F= '/nb_read_packets/{print $2}')" "$f_dup" "$f_drop"
  echo "size ${W}x${H} fps $FPS preset $PRESET $2 load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "size ${W}x${H} ratio $(ratio "$v_cpu" "$f_cpu") sys_ratio $(ratio "$v_sys" "$f_sys") skipped $v_skip" \
    "faults_ratio $(ratio "$(cut -d' ' -f1 "$OUT/vorlix.steady")" "$(cut -d' ' -f1 "$OUT/ffmpeg.steady")")"
  return $rc
}
