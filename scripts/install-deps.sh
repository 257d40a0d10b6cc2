#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the project needs.
# Skips what is already installed; runs apt-get update once and only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain and tests
  g++ cmake make pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev clang-format zlib1g-dev
  # class library and pictures
  qt6-base-dev qt6-image-formats-plugins libopenjp2-7-dev libpng-dev libtiff-dev
  # movie stills
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # quote collections, scraping, downloads, volume, X11
  libtinyxml-dev libboost-regex-dev libcurl4-openssl-dev libasound2-dev libxcb1-dev
  # real-window tests, screenshots, fonts
  xvfb xauth xdotool x11-utils imagemagick fonts-liberation2 fonts-dejavu-core
  # test helpers and benchmark peers (ffmpeg makes the test movies; vips, swscale and OpenJPEG's
  # own tools are the picture benchmarks' peers)
  python3 curl fortune-mod fortunes-min ffmpeg libvips-tools libopenjp2-tools
  # real HTML pages that the search is compared on with plain Boost
  debian-faq
  # fuzzing (clang's libFuzzer)
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
