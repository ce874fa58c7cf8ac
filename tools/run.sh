#!/usr/bin/env bash
# Installs what is missing, builds a release build, writes a sample archive
# next to the executable and starts the viewer with it open.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDATVIEW_BUILD_TESTS=OFF -DDATVIEW_BUILD_BENCH=OFF
cmake --build "$root/build/release" --target datview make_archive
bin="$root/build/release/app"
"$root/build/release/tools/make_archive" --frames 300 --width 704 --height 576 --inputs 4 \
  "$bin/sample.dat" "$bin/sample.IND"
exec "$bin/datview" "$bin/sample.dat"
