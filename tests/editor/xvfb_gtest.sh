#!/usr/bin/env bash
# Runs the widget tests matching a filter on a virtual X screen, with the X
# platform rather than offscreen, optionally under a window manager (the
# third argument, as openbox). Exit 77 (skipped) when xvfb-run or the window
# manager is not installed; a test that skips itself there fails the run.
set -u
usage="usage: xvfb_gtest.sh test-program filter [window-manager]"
exe="${1:?$usage}"
filter="${2:?$usage}"
wm="${3:-}"
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed: skipped"
  exit 77
fi
if [ -n "$wm" ] && ! command -v "$wm" >/dev/null 2>&1; then
  echo "$wm is not installed: skipped"
  exit 77
fi
# Under the sanitizers the X platform's D-Bus library keeps blocks to the
# end of the process; they are its own, so they are not reported.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/xcb_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# On the screen: the window manager first (once it has announced itself on
# the root window), then the tests.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  wm=$1; shift
  if [ -n "$wm" ]; then
    "$wm" >/dev/null 2>&1 &
    wmpid=$!
    for _ in $(seq 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      sleep 0.1
    done
  fi
  "$@"
  status=$?
  [ -n "$wm" ] && kill "$wmpid" 2>/dev/null
  exit $status' bash "$wm" "$exe" --gtest_filter="$filter" 2>&1 | tee "$out"
status=${PIPESTATUS[0]}
if grep -q '^\[  SKIPPED \]' "$out"; then
  echo "a test skipped itself on the X screen" >&2
  exit 1
fi
if ! grep -q '^\[  PASSED  \] [1-9]' "$out"; then
  echo "no test passed" >&2
  exit 1
fi
exit "$status"
