#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need,
# asking apt only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libjpeg62-turbo-dev
  libavformat-dev libavcodec-dev libavutil-dev libssl-dev
  libgtest-dev libbenchmark-dev
  fonts-liberation
  xvfb x11-apps xauth imagemagick
  desktop-file-utils dpkg-dev file
)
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
