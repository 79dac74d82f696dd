#!/usr/bin/env bash
# build.sh install: installs the build dependencies, builds the plug-in and copies the bundle to ~/.vst3.
# build.sh test:    installs the build dependencies; builds the plug-in and the tests and runs them
#                   (build/); then the same with AddressSanitizer and UndefinedBehaviorSanitizer, the
#                   fuzzers' checked-in corpora replayed (build-asan/); then the hosted and real-time
#                   tests with ThreadSanitizer (build-tsan/). Any failure or sanitiser report fails the
#                   command; the same commit gives the same verdict on every run.
# build.sh asan:    only the AddressSanitizer and UndefinedBehaviorSanitizer part.
# build.sh tsan:    only the ThreadSanitizer part.
# build.sh fuzz [SECONDS]: runs every fuzzer for SECONDS (600 unless given), LUMORA_FUZZ_JOBS of them
#                   at a time (half the cores unless set); inputs that reach new code join
#                   tests/fuzz/corpus/, and each input that breaks a harness is reported with the
#                   command that replays it.
set -euo pipefail

cd "$(dirname "$0")/.."
what=${1:-}
case "$what" in
  install|test|asan|tsan) ;;
  fuzz) seconds=${2:-600} ;;
  *) echo "usage: $0 install|test|asan|tsan|fuzz [SECONDS]" >&2; exit 2 ;;
esac

# Each part reports how long it took, so a slow part shows in any log of the command.
started=$SECONDS
timed() {
  local part=$1 from=$SECONDS
  shift
  "$@"
  echo "== $part: $((SECONDS - from)) s (total $((SECONDS - started)) s)"
}
# Tests run side by side, one per core; those that need a virtual X server take turns (RESOURCE_LOCK).
run_tests() {
  ctest --test-dir "$1" --output-on-failure -j "$(nproc)" "${@:2}"
}

timed packages tools/setup.sh build

# A sanitised build with clang: every object instrumented, JUCE's included. -O1 keeps the tests quick
# enough; line tables make the reports readable.
configure_sanitised() {
  local folder=$1 kind=$2
  local flags="-O1 -gline-tables-only -DNDEBUG"
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" \
    -DLUMORA_TESTS=ON -DLUMORA_SANITIZE="$kind"
}
sanitised() {
  timed "$1 build" configure_and_build "$1" "$2"
  timed "$1 tests" run_tests "$1" "${selection[@]}"
}
configure_and_build() {
  configure_sanitised "$1" "$2"
  cmake --build "$1" "${targets[@]}"
}

release_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_TESTS=ON
  cmake --build build
}
asan() {
  targets=() selection=()
  sanitised build-asan address
}
tsan() {
  targets=(--target lumora_thread_tests lumora_host_tests lumora_host_lifetime_tests lumora_editor_monkey)
  selection=(-L threads)
  sanitised build-tsan thread
}

# One fuzzer for the given time in fork mode, so that it goes on after an input breaks it. New inputs
# gather in a scratch folder; those that reach code the corpus does not are merged into it.
fuzz_one() {
  local name=$1 exe=$2 maxLength=$3 out=build-asan/fuzz/$1
  local options=(-timeout=10 -max_len="$maxLength" -rss_limit_mb=4096)
  rm -rf "$out" && mkdir -p "$out/new"
  "$exe" "${options[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -artifact_prefix="$out/" "$out/new" "tests/fuzz/corpus/$name" >"$out/log" 2>&1 || true
  "$exe" "${options[@]}" -merge=1 "tests/fuzz/corpus/$name" "$out/new" >>"$out/log" 2>&1 || true
}

fuzz() {
  configure_sanitised build-asan address
  cmake --build build-asan --target lumora_fuzzers
  local jobs=${LUMORA_FUZZ_JOBS:-$(( ($(nproc) + 1) / 2 ))}
  while read -r name exe maxLength; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    echo "fuzzing $name for $seconds s"
    fuzz_one "$name" "$exe" "$maxLength" &
  done <build-asan/fuzzers.txt
  wait

  local broken=0
  while read -r name exe maxLength; do
    local added
    added=$(git status --porcelain --untracked-files=all -- "tests/fuzz/corpus/$name" | wc -l)
    echo "$name: $added new inputs in tests/fuzz/corpus/$name (log: build-asan/fuzz/$name/log)"
    for input in build-asan/fuzz/"$name"/{crash,leak,timeout,oom}-*; do
      [ -e "$input" ] || continue
      broken=1
      echo "  BROKEN by $input; replay with: $exe $input"
      echo "  keep it as a regression input: cp $input tests/fuzz/corpus/$name/"
    done
  done <build-asan/fuzzers.txt
  return $broken
}

case "$what" in
  install)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_TESTS=OFF
    cmake --build build --target Lumora_VST3
    cmake --install build
    echo "Installed: $HOME/.vst3/VELKON Lumora.vst3"
    ;;
  test)
    timed "build build" release_build
    timed "build tests" run_tests build
    asan
    tsan
    ;;
  asan) asan ;;
  tsan) tsan ;;
  fuzz) fuzz ;;
esac
