#!/usr/bin/env bash
# Runs the viewer's real-window test on a virtual X screen (Xvfb), without
# a window manager. Screenshots go to $LM_SHOT_DIR when that is set.
# Exit 77 (skipped) when xvfb-run is not installed.
set -u
exe="${1:?usage: marvane_window.sh path/to/marvane_window_test [gtest options]}"
shift
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed: skipped"
  exit 77
fi
export QT_QPA_PLATFORM=xcb
# In the sanitizer build: the X11 platform's desktop libraries keep what
# they allocate until the end.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp"
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" "$@"
