#!/usr/bin/env bash
# Runs the widget tests matching a filter on a virtual X screen, with the X
# platform rather than offscreen; with WINDOW_MANAGER set (e.g. openbox) that
# window manager runs on the screen meanwhile. Exit 77 (skipped) when
# xvfb-run or the window manager is not installed; a test that skips itself
# there fails the run.
set -u
exe="${1:?usage: xvfb_gtest.sh test-program filter}"
filter="${2:?usage: xvfb_gtest.sh test-program filter}"
wm="${WINDOW_MANAGER:-}"
for tool in xvfb-run $wm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done
# Under the sanitizers the X platform's D-Bus library keeps blocks to the
# end of the process; they are its own, so they are not reported.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/xcb_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  if [ -n "$3" ]; then
    "$3" >/dev/null 2>&1 &
    wm_pid=$!
    sleep 1
  fi
  "$1" --gtest_filter="$2"
  status=$?
  [ -z "$3" ] || kill "$wm_pid" 2>/dev/null
  exit $status
' xvfb_gtest "$exe" "$filter" "$wm" 2>&1 | tee "$out"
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
