# Shell helpers of the real-window tests (sourced):
#   skip_without TOOL...: ends the test as skipped (exit 77) when one of the
#     commands is not installed.
# and, once a function fail that reports its arguments and ends the test is
# defined:
#   window_of PID: the visible window of process PID ("" after 20 seconds
#     without one);
#   close_and_wait CLOSER WINDOW PID: closes WINDOW by its close box through
#     the x_close_window helper CLOSER and waits until process PID has ended,
#     which must be with status 0.
skip_without() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$tool is not installed: skipped"
      exit 77
    fi
  done
}
window_of() { timeout 20 xdotool search --sync --onlyvisible --pid "$1" 2>/dev/null | head -n 1; }
close_and_wait() {
  "$1" "$2" || fail "the close message could not be sent"
  local i
  for ((i = 0; i < 100; i++)); do
    kill -0 "$3" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$3" 2>/dev/null; then
    kill "$3"
    fail "the program did not close by its close box"
  fi
  wait "$3" || fail "the program ended with status $?"
}
