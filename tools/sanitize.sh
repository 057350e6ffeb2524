#!/usr/bin/env bash
# Builds the media fuzz test with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/ (or $SANITIZE_BUILD_DIR) and runs the tests labelled fuzz there, on a private X
# display and PulseAudio as test.sh does. Only that test and what it links are built: the whole
# program with sanitizers costs several times a normal build. Extra arguments go to ctest.
#
# Then the same test of the normal build (build/ or $BUILD_DIR) runs under valgrind's memcheck:
# the sanitizers see only the code compiled with them, not a write past a buffer of ours by
# FFmpeg's own vector code (the picture converter's), which memcheck does see.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh all
dir=${SANITIZE_BUILD_DIR:-build-sanitize}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLIX_SANITIZE=ON >/dev/null
fi
BUILD_DIR=$dir tools/build.sh platform_media_fuzz_test
. tools/session.sh
trap session_stop EXIT
trap 'exit 130' INT TERM
session_start_x 0
session_start_pulse
session_start_dbus
export VORLIX_ARTIFACT_DIR="$PWD/$dir/test-artifacts"
mkdir -p "$VORLIX_ARTIFACT_DIR"
# Any finding (leaks at the end included) fails the test. Not strict_string_checks: libxkbcommon
# hands strndup names that end at their length, not at a zero, which that check calls an overflow.
export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
rc=0
(cd "$dir" && ctest -j8 --output-on-failure --timeout 1200 -L fuzz "$@") || rc=$?

tools/build.sh platform_media_fuzz_test
valgrind --quiet --error-exitcode=9 --num-callers=30 --suppressions="$PWD/tools/valgrind.supp" \
  "${BUILD_DIR:-build}/tests/platform/media/fuzz/platform_media_fuzz_test" || rc=$?
exit $rc
