#!/usr/bin/env bash
# build.sh install: installs the build dependencies, builds the plug-in and copies the bundle to ~/.vst3.
# build.sh test:    installs the build dependencies, builds the plug-in and the tests, runs the tests.
set -euo pipefail

cd "$(dirname "$0")/.."
what=${1:-}
case "$what" in
  install|test) ;;
  *) echo "usage: $0 install|test" >&2; exit 2 ;;
esac

tools/setup.sh build

tests=OFF
[ "$what" = test ] && tests=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_TESTS=$tests

if [ "$what" = install ]; then
  cmake --build build --target Lumora_VST3
  cmake --install build
  echo "Installed: $HOME/.vst3/VELKON Lumora.vst3"
else
  cmake --build build
  ctest --test-dir build --output-on-failure
fi
