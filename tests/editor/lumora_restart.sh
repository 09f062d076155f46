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
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# The program runs from a folder of its own with no settings file beside it,
# so its file goes to a configuration folder made for the test; the user's
# own is never read.
mkdir -p "$tmp/bin" "$tmp/pics" "$tmp/config"
cp "$exe" "$tmp/bin/lumora"
export XDG_CONFIG_HOME="$tmp/config"
bmp="$tmp/pics/restart picture.bmp"

. "$(dirname "$0")/tiny_bmp.sh"
write_tiny_bmp "$bmp"

# Under the sanitizers the X platform's D-Bus library keeps blocks to the
# end of the process; they are its own, so they are not reported.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/xcb_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -u
  lumora="$1"; closer="$2"; bmp="$3"; ini="$XDG_CONFIG_HOME/lumora/lumora.ini"; log="$4"

  fail() { echo "$*" >&2; cat "$log" >&2; exit 1; }
  # The visible window of process $1.
  window_of() { timeout 20 xdotool search --sync --onlyvisible --pid "$1" 2>/dev/null | head -n 1; }
  # Closes window $1 of process $2 by its close box and waits for the end.
  close_and_wait() {
    "$closer" "$1" || fail "the close message could not be sent"
    for ((i = 0; i < 100; i++)); do
      kill -0 "$2" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$2" 2>/dev/null; then
      kill "$2"
      fail "lumora did not close by its close box"
    fi
    wait "$2" || fail "lumora ended with status $?"
  }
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
  close_and_wait "$wid" "$pid"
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
  close_and_wait "$wid" "$pid"
  for line in "effect=2" "left=130" "top=90" "width=720" "height=540" "hist0=$bmp"; do expect_line "$line"; done
  echo "strength, bounds and recent file came back after the close box"
' restart "$tmp/bin/lumora" "$closer" "$bmp" "$tmp/stderr"
