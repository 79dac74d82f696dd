#!/usr/bin/env bash
# build.sh install: installs the build dependencies, builds the plug-in and copies the bundle to ~/.vst3.
# build.sh test:    installs the build dependencies; builds the plug-in and the tests and runs them
#                   (build/); then the same with AddressSanitizer and UndefinedBehaviorSanitizer, the
#                   fuzzers included (build-asan/); then the hosted and real-time tests with
#                   ThreadSanitizer (build-tsan/). Any failure or sanitiser report fails the command.
# build.sh asan:    only the AddressSanitizer and UndefinedBehaviorSanitizer part, fuzzers included.
# build.sh tsan:    only the ThreadSanitizer part.
set -euo pipefail

cd "$(dirname "$0")/.."
what=${1:-}
case "$what" in
  install|test|asan|tsan) ;;
  *) echo "usage: $0 install|test|asan|tsan" >&2; exit 2 ;;
esac

tools/setup.sh build

# A sanitised build with clang: every object instrumented, JUCE's included. -O1 keeps the tests quick
# enough; line tables make the reports readable.
sanitised() {
  local folder=$1 kind=$2
  local flags="-O1 -gline-tables-only -DNDEBUG"
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" \
    -DLUMORA_TESTS=ON -DLUMORA_SANITIZE="$kind"
  cmake --build "$folder" "${targets[@]}"
  ctest --test-dir "$folder" --output-on-failure "${selection[@]}"
}

asan() {
  targets=() selection=()
  sanitised build-asan address
}
tsan() {
  targets=(--target lumora_unit_tests lumora_modelling_tests lumora_host_tests) selection=(-L threads)
  sanitised build-tsan thread
}

case "$what" in
  install)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_TESTS=OFF
    cmake --build build --target Lumora_VST3
    cmake --install build
    echo "Installed: $HOME/.vst3/VELKON Lumora.vst3"
    ;;
  test)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_TESTS=ON
    cmake --build build
    ctest --test-dir build --output-on-failure
    asan
    tsan
    ;;
  asan) asan ;;
  tsan) tsan ;;
esac
