#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test
# headless: once in the normal build (warnings as errors) and once under the
# address and undefined-behaviour sanitizers, and the decoder pool's test
# under the thread sanitizer.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Each step's wall time, so a slow CI run shows where the time went.
step_start=$SECONDS
step_done() {
  echo "--- $1: $((SECONDS - step_start)) s"
  step_start=$SECONDS
}
"$root/tools/install-deps.sh"
step_done "packages"
"$root/tools/check-format.sh"
"$root/tools/check-layers.sh"
step_done "format and layer checks"
export QT_QPA_PLATFORM=offscreen
# ccache keeps object files between runs; CCACHE_DISABLE=1 builds without it.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$root"
  # Lets ccache keep the viewer tests' precompiled Qt headers too.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
jobs=$(nproc)
status=0
for preset in test asan; do
  echo "=== $preset build"
  (cd "$root" && cmake --preset "$preset")
  step_done "$preset configure"
  cmake --build "$root/build/$preset" -j "$jobs"
  step_done "$preset build"
  if ! ctest --test-dir "$root/build/$preset" --output-on-failure -j "$jobs"; then
    status=1
  fi
  step_done "$preset tests"
done
echo "=== thread sanitizer: the decoder pool"
if ! JOBS=$jobs "$root/tools/tsan-pool.sh"; then
  status=1
fi
step_done "thread sanitizer"
exit $status
