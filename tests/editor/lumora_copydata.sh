#!/usr/bin/env bash
# Real-window test of the copy-data socket: lumora runs on a virtual X screen
# under a window manager with a picture on its command line, and without
# XDG_RUNTIME_DIR, so its socket lies in a private folder of the temporary
# folder. A burst of bad messages arrives (a garbage one whose sender gives
# up after a second, 20 empty and 20 unframed ones): each must be answered 0
# within its second while the error box is up. The boxes are dismissed with
# Return; the editor must still run with its picture, take a good picture
# (answer 1) and end by its close box with status 0.
# Exit 77 (skipped) when xvfb-run, xdotool or openbox is not installed.
set -u
exe="${1:?usage: lumora_copydata.sh path/to/lumora path/to/x_close_window path/to/copydata_send}"
closer="${2:?usage: lumora_copydata.sh path/to/lumora path/to/x_close_window path/to/copydata_send}"
sender="${3:?usage: lumora_copydata.sh path/to/lumora path/to/x_close_window path/to/copydata_send}"
. "$(dirname "$0")/lumora_home.sh"
skip_without xvfb-run xdotool openbox
lumora_home "$exe" socket.bmp
# No runtime folder: the socket goes into a private folder of the temporary
# folder.
mkdir -p "$tmp/tmp"
export TMPDIR="$tmp/tmp"
unset XDG_RUNTIME_DIR
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -u
  lumora="$1"; closer="$2"; sender="$3"; bmp="$4"; log="$5"; work="$6"
  fail() { echo "$*" >&2; cat "$log" >&2; exit 1; }
  openbox >/dev/null 2>&1 &
  wm=$!
  trap "kill $wm 2>/dev/null" EXIT
  sleep 0.5

  "$lumora" "$bmp" 2>"$log" &
  pid=$!
  main="$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)"
  [ -n "$main" ] || fail "no window"
  folder="$TMPDIR/lumora-$(id -u)"
  socket="$folder/copydata"
  for ((i = 0; i < 100; i++)); do [ -S "$socket" ] && break; sleep 0.1; done
  [ -S "$socket" ] || fail "no socket at $socket"
  [ "$(stat -c %a "$folder")" = 700 ] || fail "the socket folder is not private: $(stat -c %a "$folder")"

  "$sender" "$socket" burst >"$work/burst.txt"
  burst=$?
  cat "$work/burst.txt"

  # The error boxes, dismissed with Return one by one.
  boxes=0
  for ((i = 0; i < 60; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    box="$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$main" | head -n 1)"
    [ -n "$box" ] || break
    boxes=$((boxes + 1))
    timeout 5 xdotool windowactivate --sync "$box" 2>/dev/null
    xdotool key --clearmodifiers Return
    sleep 0.3
  done
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "lumora died after the burst (status $?), $boxes boxes dismissed"; }
  echo "$boxes error boxes dismissed"
  [ "$burst" = 0 ] || fail "not every bad message was answered 0 within its second"
  case "$(xdotool getwindowname "$main")" in
    *"socket.bmp") ;;
    *) fail "the document was not kept: $(xdotool getwindowname "$main")" ;;
  esac

  "$sender" "$socket" picture "$bmp" || fail "a good picture was not taken"
  sleep 0.3
  [ "$(xdotool getwindowname "$main")" = "るもら丸  転送データ" ] || fail "the picture did not become the document"

  "$closer" "$main" || fail "the close message could not be sent"
  for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fail "lumora did not close by its close box"; fi
  wait "$pid" || fail "lumora ended with status $?"
  echo "the editor kept its picture through the burst, took a good one and closed"
' copydata "$tmp/bin/lumora" "$closer" "$sender" "$bmp" "$tmp/stderr" "$tmp"
