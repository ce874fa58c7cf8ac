#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test
# headless: once in the normal build (warnings as errors) and once under the
# address and undefined-behaviour sanitizers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/check-format.sh"
"$root/tools/check-layers.sh"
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
  cmake --build "$root/build/$preset" -j "$jobs"
  if ! ctest --test-dir "$root/build/$preset" --output-on-failure -j "$jobs"; then
    status=1
  fi
done
exit $status
