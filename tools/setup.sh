#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the data tools need.
# Idempotent; runs as root or through sudo. "setup.sh build" installs only what building and
# testing need (the data tools' packages, PyTorch above all, are large).
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev pkg-config juce-modules-source libexpat1-dev
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev
  libxrandr-dev libxcursor-dev libxcomposite-dev libxrender-dev libxtst-dev libxfixes-dev libgl-dev libcurl4-gnutls-dev
  libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
  libopenblas-serial-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev
  xvfb xauth fonts-play ca-certificates python3 valgrind ardour
)
if [ "${1:-all}" != build ]; then
  packages+=(woff2 npm python3-numpy python3-scipy python3-pil python3-torch xdotool x11-apps x11-utils)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
