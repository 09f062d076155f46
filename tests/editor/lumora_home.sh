# Shell helper of the editor's real-window tests (sourced):
#   skip_without TOOL...   (from common/x_windows.sh) ends the test as skipped when one is missing
#   lumora_home EXE NAME   makes the scratch folder $tmp (removed at exit) in
#                          which the program runs from a folder of its own,
#                          $tmp/bin/lumora, with no settings file beside it,
#                          so its file goes to the configuration folder
#                          $tmp/config made for the test and the user's own
#                          is never read; writes a tiny picture to $tmp/pics/NAME
#                          ($bmp), and lets the program use the X platform
helper_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$helper_dir/tiny_bmp.sh"
. "$helper_dir/../common/x_windows.sh"

lumora_home() {
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/bin" "$tmp/pics" "$tmp/config"
  cp "$1" "$tmp/bin/lumora"
  export XDG_CONFIG_HOME="$tmp/config"
  bmp="$tmp/pics/$2"
  write_tiny_bmp "$bmp"
  # Under the sanitizers the X platform's D-Bus library keeps blocks to the
  # end of the process; they are its own, so they are not reported.
  export LSAN_OPTIONS="suppressions=$helper_dir/xcb_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  unset QT_QPA_PLATFORM
}
