#!/usr/bin/env bash
# tools/fuzz.sh SECONDS [target...]
# Builds the libFuzzer targets with clang in build/fuzz and runs each given target
# (default: all) for SECONDS, one after the other, one process each, starting from
# its seed corpus in fuzz/corpus/. New inputs go to a working corpus under
# build/fuzz/corpus/ and findings to build/fuzz/findings/, never into the repository.
# Prints libFuzzer's final statistics per target; the full log is kept beside them.
# Exits non-zero when a target found something. Reproduce a finding with
#   build/fuzz/fuzz/<target> <file>
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
all_targets=(fuzz_index fuzz_frame fuzz_manifest fuzz_marks)

usage() {
  echo "usage: tools/fuzz.sh SECONDS [${all_targets[*]}]" >&2
  exit 2
}
[[ $# -ge 1 && "$1" =~ ^[0-9]+$ && "$1" -gt 0 ]] || usage
seconds=$1
shift
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "unknown target: $t" >&2; usage; }
done

DATVIEW_FUZZ=1 "$root/tools/install-deps.sh"

build="$root/build/fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DDATVIEW_FUZZ=ON \
  -DDATVIEW_BUILD_TESTS=OFF -DDATVIEW_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]}"

# Per target: its seed directory and the libFuzzer options it needs.
options_for() {
  case "$1" in
    fuzz_index) echo "-rss_limit_mb=2048" ;;
    # Decoding is capped in the target itself; libjpeg may still take up to
    # 512 MiB for a progressive or two-pass frame.
    fuzz_frame) echo "-rss_limit_mb=4096 -malloc_limit_mb=4096 -timeout=60" ;;
    # Lines are capped at 64 KiB; longer inputs only test that cap.
    fuzz_manifest) echo "-rss_limit_mb=2048 -max_len=200000" ;;
    fuzz_marks) echo "-rss_limit_mb=2048 -max_len=65536" ;;
  esac
}

status=0
for t in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/${t#fuzz_}"
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/logs/$t.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  echo "=== $t: ${seconds}s, corpus $work ($(find "$work" -type f | wc -l) files)"
  rc=0
  # shellcheck disable=SC2046 # the options are meant to split into words
  "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
    $(options_for "$t") "$work" >"$log" 2>&1 || rc=$?
  # The last status line (executions, cov, ft, corpus) and the final statistics.
  grep -E '^#[0-9]+' "$log" | tail -n 1 || true
  grep -E '^stat::' "$log" || true
  if ((rc != 0)); then
    echo "=== $t stopped with status $rc; see $log and $findings" >&2
    grep -E 'ERROR|SUMMARY|Test unit written|runtime error' "$log" >&2 || true
    status=1
  fi
done
exit $status
