#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, asking apt only
# when something is missing.
#   --screenshot   also what tools/screenshot.sh needs (a virtual X server, the grab)
#   DATVIEW_FUZZ=1 also clang for the fuzzers (tools/fuzz.sh)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache # build (ccache only speeds up rebuilds)
  qt6-base-dev libjpeg62-turbo-dev        # the viewer
  libavformat-dev libavcodec-dev libavutil-dev libssl-dev # evidence export: containers, SHA-256
  zlib1g-dev fonts-dejavu-core             # the case report: a PDF's attachment read back, the PDF's font
  qt6-translations-l10n                    # Qt's own texts in the user's language
  libgtest-dev fonts-liberation            # tests (the window's texts need a font offscreen)
  poppler-utils                            # tests: the PDF report rendered (pdftoppm) and its attachment (pdfdetach)
  xvfb xdotool libx11-dev                  # the test that runs the real program under a private X server
  clang-format-14                          # the format check
  desktop-file-utils dpkg-dev file         # the menu entry and the Debian package checks
)
for arg in "$@"; do
  case "$arg" in
    --screenshot) packages+=(xvfb imagemagick) ;;
    *) echo "usage: tools/install-deps.sh [--screenshot]" >&2; exit 2 ;;
  esac
done
if [[ "${DATVIEW_FUZZ:-}" == 1 ]]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
