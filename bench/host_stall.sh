#!/usr/bin/env bash
# Runs lumora_host_stall_bench's scenarios for one or two bundles, alternating, ROUNDS times:
# a resize from 100 % to each size of the settings menu and to 200 %, a corner drag (a step every
# 50 ms, and every 300 ms), the standard scenario, the first open and a resize to 150 % with the
# whole host pinned to one core while the other cores of the set run busy loops, and the first open,
# the resize to 150 % and both drags with the host's one core shared with a busy loop. Every line
# the bench prints goes to standard output, prefixed with the bundle's label.
#
#   bench/host_stall.sh BENCH CORES ROUNDS LABEL=BUNDLE [LABEL=BUNDLE ...]
#   bench/host_stall.sh build/bench/lumora_host_stall_bench_artefacts/Release/lumora_host_stall_bench 0-3 3 \
#       before=../before/build/Lumora_artefacts/Release/VST3/Lumora.vst3 \
#       after=build/Lumora_artefacts/Release/VST3/Lumora.vst3
#
# CORES is the set the benches may use (a list such as 0-3): the free-core scenarios run on all of
# it, the one-core ones on its first core, with a busy loop on each of the others.
set -euo pipefail

bench=$1 cores=$2 rounds=$3
shift 3

cpus=()
for part in ${cores//,/ }; do
  if [[ $part == *-* ]]; then
    for ((c = ${part%-*}; c <= ${part#*-}; ++c)); do cpus+=("$c"); done
  else
    cpus+=("$part")
  fi
done
first=${cpus[0]}

run() {
  local label=$1 pin=$2
  shift 2
  xvfb-run -a -s "-screen 0 2400x2400x24" taskset -c "$pin" "$bench" "$@" 2>/dev/null | sed "s/^/$label: /"
}

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_busy EXIT

for ((round = 1; round <= rounds; ++round)); do
  for pair in "$@"; do
    label=${pair%%=*} bundle=${pair#*=}
    for percent in 75 90 110 125 150 200; do
      run "$label" "$cores" resize "$percent" "$bundle"
    done
    run "$label" "$cores" drag "$bundle"
    LUMORA_STALL_STEP_MS=300 run "$label" "$cores" drag "$bundle"
    run "$label" "$cores" standard "$bundle"

    for c in "${cpus[@]:1}"; do
      taskset -c "$c" sh -c 'while :; do :; done' &
      busy+=($!)
    done
    run "$label one core" "$first" open "$bundle"
    run "$label one core" "$first" resize 150 "$bundle"
    stop_busy

    # The host's core shared with a busy loop at normal priority, as beside a user's own work:
    # the editor's workers (nice 10) must not hold the host's message thread up behind it.
    taskset -c "$first" sh -c 'while :; do :; done' &
    busy+=($!)
    run "$label shared core" "$first" open "$bundle"
    run "$label shared core" "$first" resize 150 "$bundle"
    run "$label shared core" "$first" drag "$bundle"
    LUMORA_STALL_STEP_MS=300 run "$label shared core" "$first" drag "$bundle"
    stop_busy
  done
done
