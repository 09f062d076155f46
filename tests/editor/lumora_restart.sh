#!/usr/bin/env bash
# Real-window test of the settings file: lumora starts on a virtual X screen
# with a picture on its command line, the strength is set to "小" (F3), the
# window is moved and resized, and the close box closes it (the window
# manager's close message). A second start without arguments must come back
# at the same place and size, and its own close must write the same strength
# and the picture as the newest recent file again.
# Exit 77 (skipped) when xvfb-run or xdotool is not installed.
set -u
exe="${1:?usage: lumora_restart.sh path/to/lumora path/to/x_close_window}"
closer="${2:?usage: lumora_restart.sh path/to/lumora path/to/x_close_window}"
. "$(dirname "$0")/lumora_home.sh"
skip_without xvfb-run xdotool
lumora_home "$exe" "restart picture.bmp"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -u
  lumora="$1"; closer="$2"; bmp="$3"; ini="$XDG_CONFIG_HOME/lumora/lumora.ini"; log="$4"

  fail() { echo "$*" >&2; cat "$log" >&2; exit 1; }
  . "$5"
  expect_line() { grep -qxF -- "$1" "$ini" || fail "lumora.ini lacks \"$1\": $(cat "$ini")"; }

  # First run: the shell splits the name at its blank.
  "$lumora" $bmp 2>"$log" &
  pid=$!
  wid="$(window_of "$pid")"
  [ -n "$wid" ] || fail "no window of the first run"
  case "$(xdotool getwindowname "$wid")" in
    *"restart picture.bmp") ;;
    *) fail "the picture was not opened: $(xdotool getwindowname "$wid")" ;;
  esac
  xdotool windowfocus --sync "$wid"
  xdotool key --clearmodifiers F3
  xdotool windowmove --sync "$wid" 130 90
  xdotool windowsize --sync "$wid" 720 540
  sleep 0.5
  [ ! -e "$ini" ] || fail "lumora.ini was written before the close"
  close_and_wait "$closer" "$wid" "$pid"
  [ -e "$ini" ] || fail "the close wrote no lumora.ini"
  for line in "effect=2" "left=130" "top=90" "width=720" "height=540" "hist0=$bmp" "hist1="; do expect_line "$line"; done

  # Second run, no arguments: the bounds come back; the close writes the
  # restored strength and recent file again.
  rm -f "$log"
  "$lumora" 2>"$log" &
  pid=$!
  wid="$(window_of "$pid")"
  [ -n "$wid" ] || fail "no window of the second run"
  geometry="$(xdotool getwindowgeometry "$wid" | tr -s " " | tr "\n" " ")"
  case "$geometry" in
    *"Position: 130,90 "*"Geometry: 720x540"*) ;;
    *) fail "the window did not come back at 130,90 720x540: $geometry" ;;
  esac
  sed -i -e "s/^effect=.*/effect=0/" -e "s/^hist0=.*/hist0=/" "$ini"
  close_and_wait "$closer" "$wid" "$pid"
  for line in "effect=2" "left=130" "top=90" "width=720" "height=540" "hist0=$bmp"; do expect_line "$line"; done
  echo "strength, bounds and recent file came back after the close box"
' restart "$tmp/bin/lumora" "$closer" "$bmp" "$tmp/stderr" "$(cd "$(dirname "$0")/../common" && pwd)/x_windows.sh"
