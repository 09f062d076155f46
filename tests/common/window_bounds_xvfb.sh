#!/usr/bin/env bash
# Real-window test of stored window bounds that no screen holds: each
# program starts on a virtual X screen under a window manager (openbox) with
# a settings file whose left, top, width and height are the largest numbers
# the file can carry. Its window must come up with its frame wholly on the
# screen and a resident size far below that of a window of the stored size;
# the close box must write back what was shown (lumora keeps the client
# area's corner, Marvane the frame's), and a second start with that file
# must come back at the same place and size and write the same again.
# Exit 77 (skipped) when a tool is not installed.
set -u
usage="usage: window_bounds_xvfb.sh path/to/lumora path/to/Marvane path/to/x_close_window"
lumora="${1:?$usage}"
marvane="${2:?$usage}"
closer="${3:?$usage}"
. "$(dirname "$0")/x_windows.sh"
skip_without xvfb-run xdotool openbox xwininfo xprop

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# The programs run from a folder of their own, so their settings files are
# read and written beside them; no configuration folder of the user is read.
mkdir -p "$tmp/bin" "$tmp/config"
cp "$lumora" "$tmp/bin/lumora"
cp "$marvane" "$tmp/bin/Marvane"
export XDG_CONFIG_HOME="$tmp/config"
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/../editor" && pwd)/xcb_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset QT_QPA_PLATFORM

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -u
  bin="$1"; closer="$2"; log="$3"
  screen_w=1280; screen_h=1024
  # A window of the stored size alone would take gigabytes.
  max_rss_kb=$((800 * 1024))

  fail() { echo "$*" >&2; [ -f "$log" ] && cat "$log" >&2; exit 1; }
  . "$4"
  openbox >/dev/null 2>&1 &
  wm=$!
  trap "kill $wm 2>/dev/null" EXIT
  for ((i = 0; i < 50; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done

  # Starts program $1, waits until the window manager has framed its window
  # and sets: pid wid x y w h (the client area) and fl ft (the frame corner).
  start() {
    "$bin/$1" 2>"$log" &
    pid=$!
    wid="$(window_of "$pid")"
    [ -n "$wid" ] || fail "$1: no window"
    local extents=""
    for ((i = 0; i < 50; i++)); do
      extents="$(xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | sed -n "s/.*= //p")"
      [ -n "$extents" ] && break
      sleep 0.1
    done
    [ -n "$extents" ] || fail "$1: the window manager framed no window"
    sleep 0.5
    local info
    info="$(xwininfo -id "$wid")"
    x="$(sed -n "s/.*Absolute upper-left X: *//p" <<<"$info")"
    y="$(sed -n "s/.*Absolute upper-left Y: *//p" <<<"$info")"
    w="$(sed -n "s/.*Width: *//p" <<<"$info")"
    h="$(sed -n "s/.*Height: *//p" <<<"$info")"
    IFS=", " read -r el er et eb <<<"$extents"
    fl=$((x - el)); ft=$((y - et))
    local rss
    rss="$(ps -o rss= -p "$pid" | tr -d " ")"
    echo "$1: client ${w}x${h} at $x,$y, frame $el,$er,$et,$eb, resident $((rss / 1024)) MB"
    [ "$fl" -ge 0 ] && [ "$ft" -ge 0 ] && [ $((x + w + er)) -le $screen_w ] && [ $((y + h + eb)) -le $screen_h ] ||
      fail "$1: the frame is not wholly on the ${screen_w}x${screen_h} screen"
    [ "$w" -ge $((screen_w / 2)) ] && [ "$h" -ge $((screen_h / 2)) ] || fail "$1: the window shrank below half the screen"
    [ "$rss" -le $max_rss_kb ] || fail "$1: ${rss} kB resident"
  }
  # The four bounds keys of section [form] of settings file $1.
  stored() {
    awk "/^\\[/ { form = (\$0 == \"[form]\") } form && /^(left|top|width|height)=/" "$1" | tr "\n" " "
  }

  for prog in lumora Marvane; do
    ini="$bin/$(tr A-Z a-z <<<"$prog").ini"
    for place in "0 0" "-2147483648 -2147483648"; do
      read -r left top <<<"$place"
      printf "[form]\nleft=%s\ntop=%s\nwidth=2147483647\nheight=2147483647\n" "$left" "$top" >"$ini"
      start "$prog"
      first="$x $y $w $h"
      close_and_wait "$closer" "$wid" "$pid"
      if [ "$prog" = lumora ]; then corner="$x $y"; else corner="$fl $ft"; fi
      read -r cx cy <<<"$corner"
      want="left=$cx top=$cy width=$w height=$h "
      [ "$(stored "$ini")" = "$want" ] || fail "$prog wrote $(stored "$ini") after showing $want"
      # The next start takes what was written and keeps it.
      start "$prog"
      [ "$x $y $w $h" = "$first" ] || fail "$prog came back as $x $y $w $h, not $first"
      close_and_wait "$closer" "$wid" "$pid"
      [ "$(stored "$ini")" = "$want" ] || fail "$prog wrote $(stored "$ini") at its second close, not $want"
    done
  done
  echo "both programs fitted the stored bounds to the screen and wrote back what they showed"
' bounds "$tmp/bin" "$closer" "$tmp/stderr" "$(cd "$(dirname "$0")" && pwd)/x_windows.sh"
