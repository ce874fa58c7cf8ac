#!/usr/bin/env bash
# Takes docs/screenshot.png (the real window on a sample archive),
# docs/go-to-time.png (its go-to-time dialog open over it), docs/timeline.png
# (the time strip on an archive with gaps and damage) and docs/input-grid.png
# (the 2 x 2 grid of inputs), on a private Xvfb display.
#
#   tools/screenshot.sh [BUILD_DIR]   (default build/release; configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
out=$root/docs/screenshot.png
out_go=$root/docs/go-to-time.png
out_timeline=$root/docs/timeline.png
out_grid=$root/docs/input-grid.png
"$root/tools/install-deps.sh" --screenshot

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DDATVIEW_BUILD_TESTS=OFF -DDATVIEW_BUILD_BENCH=OFF
fi
cmake --build "$build" --target screenshot_harness make_archive

scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

"$build/tools/make_archive" --frames 50 --width 704 --height 576 --inputs 4 \
  "$scratch/sample.dat" "$scratch/sample.IND"

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -screen 0 1024x768x24 -nolisten tcp -displayfd 1 >"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$scratch/display" ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s "$scratch/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
display=:$(head -n1 "$scratch/display")

mkdir -p "$root/docs" "$scratch/runtime"
chmod 700 "$scratch/runtime"
# Five records on, so the bar shows some progress.
# Russian regional formats, as the window's own texts are Russian.
LC_ALL=ru_RU.UTF-8 DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$scratch/runtime" "$build/testing/screenshot_harness" \
  "$scratch/sample.dat" "$scratch/sample.IND" 5 -- \
  import -display "$display" -window '{window}' "png:$scratch/shot.png"
mv "$scratch/shot.png" "$out"
echo "wrote $out ($(file -b "$out"))"

# The dialog is a window of its own: grab the screen's pixels within the main window.
LC_ALL=ru_RU.UTF-8 DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$scratch/runtime" "$build/testing/screenshot_harness" \
  --go-to-time "$scratch/sample.dat" "$scratch/sample.IND" 5 -- \
  import -display "$display" -screen -window '{window}' "png:$scratch/go.png"
mv "$scratch/go.png" "$out_go"
echo "wrote $out_go ($(file -b "$out_go"))"

# The same archive five records on, in the 2 x 2 grid of inputs.
LC_ALL=ru_RU.UTF-8 DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$scratch/runtime" "$build/testing/screenshot_harness" \
  --layout Grid4Item "$scratch/sample.dat" "$scratch/sample.IND" 5 -- \
  import -display "$display" -window '{window}' "png:$scratch/grid.png"
mv "$scratch/grid.png" "$out_grid"
echo "wrote $out_grid ($(file -b "$out_grid"))"

# Four inputs at five frames a second each: a minute's pause in all of them,
# input 3 offline for 25 s, four stamps that jumped ahead (one per input), one
# that jumped back a century (off the scale), two seconds of frames with no
# bytes, and a frame that does not decode (shown, so failed, on the way to record 1000).
"$build/tools/make_archive" --frames 3000 --width 160 --height 120 --inputs 4 --step 5.787037037037037e-07 \
  --gap 1200:60 --drop 400:900:3 \
  --stamp 600:38051.5894560185 --stamp 641:38051.5894594907 --stamp 682:38051.589462963 \
  --stamp 723:38051.5894664352 --stamp 2500:1 \
  --damage 60:not-jpeg $(for i in $(seq 1700 1739); do printf -- '%d:zero-size ' "$i"; done) \
  "$scratch/timeline.dat" "$scratch/timeline.IND"
LC_ALL=ru_RU.UTF-8 DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$scratch/runtime" "$build/testing/screenshot_harness" \
  --timeline "$scratch/timeline.dat" "$scratch/timeline.IND" 1000 -- \
  import -display "$display" -window '{window}' "png:$scratch/timeline.png"
mv "$scratch/timeline.png" "$out_timeline"
echo "wrote $out_timeline ($(file -b "$out_timeline"))"
