#!/usr/bin/env bash
# Real-window smoke test: starts lumora on a virtual X screen with a small
# picture, checks that it is still running two seconds later, then stops it.
# Exit 77 (skipped) when xvfb-run is not installed.
set -u
exe="${1:?usage: lumora_smoke.sh path/to/lumora}"
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed: skipped"
  exit 77
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
bmp="$tmp/smoke picture.bmp"

. "$(dirname "$0")/tiny_bmp.sh"
write_tiny_bmp "$bmp"

# The file name holds a blank, so the two shell words must be joined again.
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" $2 2>"$3/stderr" &
  pid=$!
  sleep 2
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null
    echo "lumora ran for two seconds"
    exit 0
  fi
  wait "$pid"
  echo "lumora ended early with status $?" >&2
  cat "$3/stderr" >&2
  exit 1
' smoke "$exe" "$bmp" "$tmp"
