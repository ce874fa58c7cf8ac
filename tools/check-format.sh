#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format-14 makes of it
# with the repository's .clang-format. DATVIEW_SKIP_FORMAT_CHECK=1 skips the check.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ "${DATVIEW_SKIP_FORMAT_CHECK:-}" == 1 ]]; then
  echo "format check skipped (DATVIEW_SKIP_FORMAT_CHECK=1)"
  exit 0
fi
# The formatter is pinned: another version formats the same style differently.
formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "$formatter is missing (tools/install-deps.sh installs it)" >&2; exit 1; }
cd "$root"
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
((${#files[@]})) || exit 0
if ! "$formatter" --dry-run -Werror --style=file "${files[@]}"; then
  echo "unformatted C++ above; run: $formatter -i --style=file \$(git ls-files '*.cpp' '*.h')" >&2
  exit 1
fi
echo "format check: ${#files[@]} files formatted"
