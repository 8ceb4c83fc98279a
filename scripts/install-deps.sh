#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, fuzz and benchmark.
# Idempotent: prints nothing and installs nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential binutils cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-image-formats-plugins
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev
  libtiff-dev libgif-dev libpng-dev libjpeg62-turbo-dev libwebp-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libpulse-dev
  zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils ffmpeg libswresample-dev
  xvfb xauth poppler-utils fonts-dejavu-core imagemagick libtiff-tools libxml2-utils
  libwpg-dev librevenge-dev libwpg-tools librsvg2-bin ghostscript pstoedit libreoffice-impress-nogui
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep 'install ok installed' >/dev/null; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
