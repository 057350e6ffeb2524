#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vorlix needs.
# Idempotent: asks apt only when a package is missing. Usage: tools/deps.sh [build|test|all]
set -euo pipefail
what=${1:-all}

BUILD_PKGS=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavdevice-dev
  libpulse-dev qt6-image-formats-plugins
  libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-randr0-dev libxcb-xinput-dev
  libxcb-damage0-dev libxcb-keysyms1-dev libxcb-xtest0-dev libxcb-ewmh-dev libxcb-icccm4-dev
  libx11-xcb-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
TEST_PKGS=(
  xvfb xauth openbox xcompmgr trayer xdotool x11-xserver-utils x11-utils
  pulseaudio pulseaudio-utils ffmpeg sox openssl python3 valgrind
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 libglib2.0-bin dbus-daemon
  qt6-qpa-plugins stress-ng wmctrl
)

pkgs=()
case "$what" in
  build) pkgs=("${BUILD_PKGS[@]}") ;;
  test) pkgs=("${TEST_PKGS[@]}") ;;
  all) pkgs=("${BUILD_PKGS[@]}" "${TEST_PKGS[@]}") ;;
  *) echo "usage: $0 [build|test|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
