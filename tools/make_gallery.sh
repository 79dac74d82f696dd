#!/usr/bin/env bash
# make_gallery.sh [FOLDER]: builds lumora_snapshot and writes a PNG of every control and editor
# state it knows into FOLDER (default build/gallery), at 75, 100 and 200 % (editor states also 150 %).
set -euo pipefail

cd "$(dirname "$0")/.."
out=${1:-build/gallery}

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_TESTS=ON
fi
cmake --build build --target lumora_snapshot

rm -rf "$out"
build/tests/lumora_snapshot --gallery "$out"
echo "Gallery: $out ($(ls "$out" | wc -l) images)"
