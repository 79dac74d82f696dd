#!/usr/bin/env bash
# Instructions per stereo sample of each engine, counted by callgrind inside the processing calls only
# (model loading and priming excluded). Usage: bench/callgrind.sh [path to lumora_bench]
set -euo pipefail
bench=${1:-build/bench/lumora_bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() # benchmark filter, function pattern, samples per iteration (stereo pair counts once)
{
    local filter=$1 pattern=$2 samples=$3
    valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect="$pattern" \
        "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.01 > "$out/log" 2>&1
    local iterations ir
    iterations=$(awk '/^BM_/ { print $6; exit }' "$out/log")
    ir=$(callgrind_annotate "$out/cg" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
    echo "$filter: $(( ir / (iterations * samples) )) instructions per stereo sample ($iterations iterations)"
}

count 'BM_SmallWaveNetStereo/1$' 'velkon::WaveNetCPU::processChannel*' 512
count 'BM_BigWaveNetStereo/1$' 'velkon::WaveNetCPU::processChannel*' 512
count 'BM_LstmStereo/1$' 'velkon::LstmCPU::processChannel*' 512
