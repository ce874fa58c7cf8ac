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
# Returns the failing step's status (set -e does not act inside "build … ||").
build() {
  echo "=== $1 build"
  (cd "$root" && cmake --preset "$1") || return
  step_done "$1 configure"
  cmake --build "$root/build/$1" -j "$jobs" || return
  step_done "$1 build"
}
build test
# The normal build's tests wait on timers and child programs much of the time,
# so the sanitizer build compiles meanwhile; their report is shown once both
# are done. The trees, and the tests' HOME folders, are separate.
test_log="$root/build/test/ctest-output.log"
(
  ctest --test-dir "$root/build/test" --output-on-failure -j "$jobs" || status=$?
  echo "--- test tests: $((SECONDS - step_start)) s, beside the asan build"
  exit "${status:-0}"
) >"$test_log" 2>&1 &
test_pid=$!
trap 'kill "$test_pid" 2>/dev/null || true' EXIT
build_status=0
build asan || build_status=$?
test_status=0
wait "$test_pid" || test_status=$?
trap - EXIT
echo "=== test tests (ran beside the asan build)"
cat "$test_log"
step_start=$SECONDS
if [ "$test_status" -ne 0 ]; then
  status=1
fi
if [ "$build_status" -ne 0 ]; then
  exit "$build_status"
fi
if ! ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"; then
  status=1
fi
step_done "asan tests"
echo "=== thread sanitizer: the decoder pool"
if ! JOBS=$jobs "$root/tools/tsan-pool.sh"; then
  status=1
fi
step_done "thread sanitizer"
exit $status
