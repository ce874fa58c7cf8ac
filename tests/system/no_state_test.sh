#!/usr/bin/env bash
# The real program keeps nothing between runs: run under a private X server
# with HOME and the XDG folders pointing at one empty folder, open an archive
# through the two dialogs, save a frame, close the window as a window manager
# does, and find the folder still empty.
# usage: no_state_test.sh DATVIEW MAKE_ARCHIVE WM_CLOSE   (exit 77: skipped)
set -euo pipefail
datview=$1 make_archive=$2 wm_close=$3
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid= app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Polls for a condition (a command), up to 30 seconds (or $limit); never a fixed sleep.
wait_for() {
  local what=$1; shift
  for _ in $(seq $((${limit:-30} * 10))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

mkdir -p "$work/home" "$work/archive" "$work/runtime"
chmod 700 "$work/runtime"
"$make_archive" --frames 3 --width 64 --height 48 "$work/archive/s.dat" "$work/archive/s.IND" >/dev/null

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
wait_for "the X server" test -s "$work/display"
export DISPLAY=:$(head -n1 "$work/display")

HOME=$work/home XDG_CONFIG_HOME=$work/home XDG_DATA_HOME=$work/home XDG_CACHE_HOME=$work/home \
  XDG_RUNTIME_DIR=$work/runtime LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb \
  "$datview" >"$work/datview.log" 2>&1 &
app_pid=$!

windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true; }
more_windows_than() { (($(windows | wc -l) > $1)); }
only_main_window() { (($(windows | wc -l) == 1)); }

wait_for "the window" only_main_window
main=$(windows | head -n1)

# Opens the menu "Файл" and chooses its item number n.
menu_item() {
  local before; before=$(windows | wc -l)
  xdotool mousemove --window "$main" 15 10 click 1
  wait_for "the menu" more_windows_than "$before"
  local keys=(); for _ in $(seq "$1"); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
}
# Types a full name into the next dialog, once it has the keyboard, and
# presses Return. Each dialog is a window of its own, besides the main one.
answered=$main
# (A menu that is closing may still be listed, but never has the keyboard.)
new_dialog_focused() {
  dialog=$(xdotool getwindowfocus 2>/dev/null) || return 1
  [[ $dialog != "$main" && $dialog != "$answered" ]] && windows | grep -qxF "$dialog"
}
answer() {
  wait_for "the $1 dialog with the keyboard" new_dialog_focused
  answered=$dialog
  xdotool type --delay 5 "$2"
  xdotool key Return
}

menu_item 1
answer data "$work/archive/s.dat"
answer index "$work/archive/s.IND"
wait_for "the archive to open" only_main_window
menu_item 3 # after "Открыть папку записи…"
answer save "$work/archive/frame.jpg"
wait_for "the saved frame" test -s "$work/archive/frame.jpg"
wait_for "the save dialog to close" only_main_window

"$wm_close" "$main"
# Under the sanitizers on a loaded machine, leaving has been seen to take over
# 30 s; one that does not end within 120 s shows its state and log.
if ! (limit=120 wait_for "the program to end" bash -c "! kill -0 $app_pid"); then
  ps -o pid,stat,nlwp,etime,time,rss -p "$app_pid" || true
  cat "$work/datview.log"
  fail "the program did not end after its window was closed"
fi
status=0; wait "$app_pid" || status=$?
app_pid=
[[ $status == 0 ]] || { cat "$work/datview.log"; fail "the program ended with status $status"; }

size=$(stat -c %s "$work/archive/frame.jpg")
cmp -s "$work/archive/frame.jpg" <(head -c "$size" "$work/archive/s.dat") || fail "the saved frame is not frame 0"
left=$(cd "$work/home" && find . -mindepth 1)
[[ -z $left ]] || fail "the program left files behind:
$left"
echo "PASS: frame saved, nothing kept in HOME or the XDG folders"
