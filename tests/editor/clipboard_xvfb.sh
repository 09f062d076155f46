#!/usr/bin/env bash
# The editor's real-clipboard test on a virtual X screen: runs the test
# program's RealClipboard cases under Xvfb with the X platform plug-in.
# Exit 77 (skipped) when xvfb-run is not installed or the case skipped itself
# (no xclip).
set -u
exe="${1:?usage: clipboard_xvfb.sh path/to/test_editor}"
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed: skipped"
  exit 77
fi
# In a sanitizer build: the X platform's system libraries keep memory to the end.
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="suppressions=$here/lsan_xcb.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$exe" --gtest_filter='RealClipboard.*' >"$log" 2>&1
status=$?
cat "$log"
[ $status -ne 0 ] && exit $status
grep -q '^\[  SKIPPED \]' "$log" && exit 77
grep -q '^\[  PASSED  \] 1 test' "$log" || { echo "the real-clipboard case did not run" >&2; exit 1; }
exit 0
