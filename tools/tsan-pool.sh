#!/usr/bin/env bash
# Builds the decoding layer's tests under the thread sanitizer and runs the
# decoder pool's test there: every hand-over between the workers and the
# pool's thread must be one the sanitizer sees as ordered.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/tsan}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDATVIEW_TSAN=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DDATVIEW_BUILD_BENCH=OFF -DDATVIEW_WERROR=ON >/dev/null
cmake --build "$build" --target decode_tests -j "${JOBS:-$(nproc)}"
# halt_on_error: the first race fails the run, with its report.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" QT_QPA_PLATFORM=offscreen \
  "$build/tests/decode_tests" decode_pool_test
