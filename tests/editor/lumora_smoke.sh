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

# A 16 x 8 24-bit BMP: 54 header bytes and 8 rows of 48 bytes (no padding).
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
{
  printf 'BM'; le32 438; le32 0; le32 54
  le32 40; le32 16; le32 8; printf '\x01\x00\x18\x00'; le32 0; le32 384; le32 2835; le32 2835; le32 0; le32 0
  for ((y = 0; y < 8; y++)); do
    for ((x = 0; x < 16; x++)); do
      printf "\\x$(printf %02x $((x * 16)))\\x$(printf %02x $((y * 32)))\\x80"
    done
  done
} >"$bmp"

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
