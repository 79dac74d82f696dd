#!/usr/bin/env bash
# Instructions per stereo sample, counted by callgrind inside the processing calls only (model loading,
# priming and the plug-in's warm-up blocks excluded): first each engine pair with both kernel variants,
# then the whole plug-in in the cases given, with the kernels the process chose (the default, or the
# variant LUMORA_NEURAL_KERNELS names).
# Usage: bench/callgrind.sh [build dir] [plug-in case ...]   (a case: model/rate/oversampling/expansion,
# as in lumora_plugin_bench's names, e.g. 2/48000/0/0; none: the engines only)
set -euo pipefail
build=${1:-build}
shift || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() # program, benchmark filter, function pattern, samples per iteration (a stereo pair counts once)
{
    local program=$1 filter=$2 pattern=$3 samples=$4
    valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect="$pattern" \
        "$program" --benchmark_filter="$filter" --benchmark_min_time=0.01 > "$out/log" 2>&1
    local iterations ir label
    iterations=$(awk '/^BM_/ { print $6; exit }' "$out/log")
    label=$(awk '/^BM_/ { sub(/.*(rtf|s)=[^ ]* /, ""); print; exit }' "$out/log")
    ir=$(callgrind_annotate "$out/cg" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
    echo "$filter: $(( ir / (iterations * samples) )) instructions per stereo sample ($iterations iterations; $label)"
}

for engine in SmallWaveNet BigWaveNet; do
    for variant in '' Portable; do
        count "$build/bench/lumora_bench" "BM_${engine}Stereo$variant/1\$" 'velkon::WaveNetCPU::processChannel*' 512
    done
done
for variant in '' Portable; do
    count "$build/bench/lumora_bench" "BM_LstmStereo$variant/1\$" 'velkon::LstmCPU::processChannel*' 512
done
for case in "$@"; do
    count "$build/bench/lumora_plugin_bench" "BM_Plugin/$case\$" '*processTimedBlock*' 512
done
