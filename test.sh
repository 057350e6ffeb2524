#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test on a private X display and PulseAudio.
# Extra arguments go to ctest (for example: ./test.sh -L unit, ./test.sh -R Naming).
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh all
tools/build.sh
. tools/session.sh
trap session_stop EXIT
trap 'exit 130' INT TERM
session_start_x 1
session_start_pulse
session_start_dbus
export VORLIX_ARTIFACT_DIR="$PWD/${BUILD_DIR:-build}/test-artifacts"
mkdir -p "$VORLIX_ARTIFACT_DIR"
rc=0
(cd "${BUILD_DIR:-build}" && ctest -j8 --output-on-failure --timeout 300 "$@") || rc=$?
exit $rc
