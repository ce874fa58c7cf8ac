#!/usr/bin/env bash
# Fails when an include runs against the layering: each folder may include only
# the folders listed for it, core stays free of QtGui and QtWidgets, export of
# QtWidgets, and the window's dialogs and widgets never reach Unit1.h; and when
# code outside archive/ reads a file by position (pread, read, lseek), which
# only the archive's one reader may do; and when two of the window's own files
# call each other.
# Reads the include lines of every tracked C++ file; runs in about a second.
#
#   tools/check-layers.sh [QT_INCLUDE_DIR]   (default: Qt 6's include folder as Debian installs it)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
qt_include=${1:-$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)}

# Project folders each folder may include; everything else of the project is out of bounds.
declare -A allowed=(
  [archive]="archive"
  [decode]="archive decode"
  [core]="archive core"
  [export]="archive decode core export"
  [window]="archive decode core export window"
  [app]="archive decode core export window app"
  [tools]="archive decode core export tools"
  [testing]="archive decode core export window app tools testing"
  [bench]="archive decode core export window app tools testing bench"
  [fuzz]="archive decode core export window app tools testing fuzz"
  [tests]="archive decode core export window app tools testing tests"
)
project_folders="archive decode core export window app tools testing bench fuzz tests"

# Qt's class headers by module, to tell which module an <QName> include reaches.
declare -A qt_module=()
for module in QtGui QtWidgets; do
  if [[ -d "$qt_include/$module" ]]; then
    for header in "$qt_include/$module"/Q*; do
      name=${header##*/}
      [[ "$name" == *.h ]] && continue
      qt_module[$name]=$module
    done
  fi
done
if ((${#qt_module[@]} == 0)); then
  echo "check-layers: no Qt headers under $qt_include" >&2
  exit 2
fi

failures=0
fail() {
  echo "$1: $2" >&2
  failures=$((failures + 1))
}

while IFS= read -r file; do
  top=${file%%/*}
  [[ -n "${allowed[$top]:-}" ]] || continue
  while IFS= read -r line; do
    if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
      target_top=${target%%/*}
      [[ "$target" == */* ]] || continue # a moc file or a header beside the source
      [[ " $project_folders " == *" $target_top "* ]] || continue
      if [[ " ${allowed[$top]} " != *" $target_top "* ]]; then
        fail "$file" "$top must not include $target"
      fi
      if [[ "$file" == window/dialogs/* || "$file" == window/widgets/* ]] && [[ "$target" == window/Unit1.h ]]; then
        fail "$file" "dialogs and widgets must not include window/Unit1.h"
      fi
      # The tests of the layers below the window link no window: its headers and its test support are out of reach.
      if [[ "$file" =~ ^tests/(archive|core|decode|export)/ ]] &&
        [[ "$target_top" == window || "$target_top" == app ||
          ( "$target_top" == testing && "$target" != testing/CoreTestSupport.h ) ]]; then
        fail "$file" "the tests of ${BASH_REMATCH[1]} must not include $target"
      fi
    elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Qt[A-Za-z]+/)?([A-Za-z0-9_]+)\> ]]; then
      module=${BASH_REMATCH[1]%/}
      name=${BASH_REMATCH[2]}
      [[ -z "$module" ]] && module=${qt_module[$name]:-}
      [[ -z "$module" && ( "$name" == QtGui || "$name" == QtWidgets ) ]] && module=$name
      if [[ "$top" == core && ( "$module" == QtGui || "$module" == QtWidgets ) ]]; then
        fail "$file" "core must not include <$name> ($module)"
      elif [[ "$top" == export && "$module" == QtWidgets ]]; then
        fail "$file" "export must not include <$name> ($module)"
      fi
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files '*.cpp' '*.h' '*.c')

# The archive's files are read only by archive/: outside it, the product's code
# reads no file at a position of its own, except these, which read files the
# program wrote or was handed to check (never an index or a data file).
declare -A reads_other_files=(
  [decode/DecodePool.cpp]="reads its own wake-up counter"
  [export/ExportOutput.cpp]="hashes the outputs it wrote"
  [export/Manifest.cpp]="reads a manifest"
  [export/VideoReader.cpp]="reads an exported video"
  [export/VideoWriter.cpp]="seeks in the video it writes"
)
while IFS= read -r file; do
  [[ -n "${reads_other_files[$file]:-}" ]] && continue
  while IFS= read -r hit; do
    fail "$file" "reads a file itself (only archive/ reads the archive's files): $hit"
  done < <(sed -e 's://.*$::' "$file" | grep -nE '(^|[^.>_A-Za-z0-9])(pread|pread64|preadv|read|readv|lseek|lseek64)[[:space:]]*\(' || true)
done < <(git ls-files '*.cpp' '*.h' '*.c' | grep -E '^(decode|core|export|window|app)/')

# No two of the window's own files call each other's members: the display and
# the navigation announce what happened, and the strip and the grid follow.
window_files=$(git ls-files 'window/*.cpp' | grep -vE '^window/(dialogs|widgets)/' || true)
declare -A defined_in=()
for file in $window_files; do
  for name in $(sed -e 's://.*$::' "$file" | grep -oE 'TViewer_Form::[A-Za-z_0-9]+[[:space:]]*\(' |
    sed -E 's/TViewer_Form::([A-Za-z_0-9]+).*/\1/' | sort -u); do
    defined_in[$name]+=" $file"
  done
done
declare -A calls=()
for file in $window_files; do
  # Calls by name and members handed to connect; never another object's member (a.b(), a->b(), A::b()).
  for name in $(sed -E -e 's://.*$::' -e 's/&TViewer_Form::([A-Za-z_0-9]+)/ \1(/g' \
    -e 's/(::|\.|->)[[:space:]]*[A-Za-z_][A-Za-z_0-9]*//g' "$file" |
    grep -oE '[A-Za-z_][A-Za-z_0-9]*[[:space:]]*\(' | sed -E 's/[[:space:]]*\($//' | sort -u); do
    [[ "$name" == TViewer_Form ]] && continue # the class's own name, left of a member defined here
    for home in ${defined_in[$name]:-}; do
      [[ "$home" == "$file" ]] || calls["$file $home"]+=" $name"
    done
  done
done
for pair in "${!calls[@]}"; do
  read -r from to <<<"$pair"
  if [[ "$from" < "$to" && -n "${calls["$to $from"]:-}" ]]; then
    fail "$from" "calls $to (${calls[$pair]# }) and is called by it (${calls["$to $from"]# })"
  fi
done

if ((failures)); then
  echo "check-layers: $failures finding(s) against the layering" >&2
  exit 1
fi
echo "check-layers: includes follow the layering"
