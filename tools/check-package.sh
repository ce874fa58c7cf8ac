#!/usr/bin/env bash
# Builds the Debian package and checks what it installs.
#
#   tools/check-package.sh [BUILD_DIR]          configure a release build in BUILD_DIR
#                                               (default build/package), build datview,
#                                               pack it into BUILD_DIR/deb and check it
#   tools/check-package.sh --prebuilt BUILD_DIR pack an already built tree into a scratch
#                                               directory and check it (the CTest test)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

prebuilt=0
if [[ "${1:-}" == --prebuilt ]]; then
  prebuilt=1
  shift
fi
build=${1:-$root/build/package}
build=$(cd "$(dirname "$build")" && pwd)/$(basename "$build")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ((prebuilt)); then
  out=$scratch/deb
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DDATVIEW_BUILD_TESTS=OFF -DDATVIEW_BUILD_BENCH=OFF
  cmake --build "$build" --target datview
  out=$build/deb
  rm -rf "$out"
fi
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

shopt -s nullglob
debs=("$out"/*.deb)
if ((${#debs[@]} != 1)); then
  echo "FAIL: expected one .deb in $out, found ${#debs[@]}" >&2
  cat "$scratch/cpack.log"
  exit 1
fi
deb=${debs[0]}
echo "package: $deb"

# Control fields. Depends is dpkg-shlibdeps' work; the two libraries must be there.
info=$(dpkg-deb -I "$deb")
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[[ $(field Package) == datview ]] || fail "Package is '$(field Package)', not datview"
[[ $(field Section) == graphics ]] || fail "Section is '$(field Section)', not graphics"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Description) ]] || fail "no Description"
depends=$(field Depends)
for lib in libqt6widgets6 libjpeg62-turbo; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: '$depends'"
done
[[ $(field Recommends) == qt6-translations-l10n ]] || fail "Recommends is '$(field Recommends)'"

# Exactly the program, its menu entry and its icons: no libraries, tools, tests or samples.
expected="./usr/bin/datview
./usr/share/applications/datview.desktop
./usr/share/icons/hicolor/48x48/apps/datview.png
./usr/share/icons/hicolor/scalable/apps/datview.svg"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[[ "$files" == "$expected" ]] || fail "package files differ from the expected four:
$files"

rootfs=$scratch/root
dpkg -x "$deb" "$rootfs"

bin=$rootfs/usr/bin/datview
if [[ -f "$bin" && -x "$bin" ]]; then
  file -b "$bin" | grep -Eq '^ELF .* (pie )?executable' || fail "datview is not an ELF executable: $(file -b "$bin")"
  # The installed binary must load only system libraries, never the build tree's.
  if readelf -d "$bin" | grep -Eq 'R(UN)?PATH'; then
    fail "datview keeps a run path: $(readelf -d "$bin" | grep -E 'R(UN)?PATH')"
  fi
  missing=$(ldd "$bin" | grep 'not found' || true)
  [[ -z "$missing" ]] || fail "datview needs libraries that are not installed: $missing"
else
  fail "no executable usr/bin/datview"
fi

entry=$rootfs/usr/share/applications/datview.desktop
if [[ -f "$entry" ]]; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects datview.desktop"
  # The file manager passes the chosen files (a data file, maybe its index); no MIME
  # type is claimed, since many programs write *.dat. Icon names the icons below.
  grep -qx 'Exec=datview %F' "$entry" || fail "Exec is not exactly 'datview %F': $(grep '^Exec=' "$entry")"
  if grep -q '^MimeType=' "$entry"; then fail "the entry claims MIME types: $(grep '^MimeType=' "$entry")"; fi
  grep -qx 'Icon=datview' "$entry" || fail "Icon is not 'datview': $(grep '^Icon=' "$entry")"
  grep -qx 'Type=Application' "$entry" || fail "Type is not Application"
else
  fail "no usr/share/applications/datview.desktop"
fi

icons=$rootfs/usr/share/icons/hicolor
file -b "$icons/scalable/apps/datview.svg" 2>/dev/null | grep -q 'SVG' ||
  fail "scalable/apps/datview.svg is missing or not SVG"
file -b "$icons/48x48/apps/datview.png" 2>/dev/null | grep -q '^PNG image data, 48 x 48' ||
  fail "48x48/apps/datview.png is missing or not a 48x48 PNG"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package OK"
