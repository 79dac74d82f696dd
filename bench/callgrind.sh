#!/usr/bin/env bash
# Instructions per stereo sample, counted by callgrind inside the processing calls only (model loading,
# priming and the plug-in's warm-up blocks excluded).
#   bench/callgrind.sh [build dir]            each engine pair with both kernel variants
#   bench/callgrind.sh build-dir case ...     the whole plug-in in the cases given, as named by
#                                             lumora_plugin_bench (model/rate/oversampling/expansion,
#                                             e.g. 2/48000/0/0), with the kernels the process chose:
#                                             the fastest, or the one LUMORA_TEST_KERNELS names
set -euo pipefail
build=${1:-build}
shift || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() # program, benchmark filter, function pattern, samples per iteration (a stereo pair counts once), time
{
    local program=$1 filter=$2 pattern=$3 samples=$4 time=$5
    valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect="$pattern" \
        "$program" --benchmark_filter="$filter" --benchmark_min_time="$time" > "$out/log" 2>&1
    local iterations ir label
    iterations=$(awk '/^BM_/ { print $6; exit }' "$out/log")
    # The benchmark reports its last round only: count the timed blocks of every round instead.
    if [ "$pattern" = '*processTimedBlock*' ]; then
        local id
        id=$(grep -o '([0-9]*) .*processTimedBlock' "$out/cg" | head -1 | cut -d' ' -f1)
        iterations=$(awk -v fn="fn=$id" '$1 == fn { f = 1; next } /^fn=/ { f = 0 }
                                          f && /^calls=/ { sub(/^calls=/, ""); n += $1 } END { print n + 0 }' "$out/cg")
    fi
    label=$(awk '/^BM_/ { sub(/.*(rtf|s)=[^ ]* /, ""); print; exit }' "$out/log")
    ir=$(callgrind_annotate "$out/cg" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
    echo "$filter: $(( ir / (iterations * samples) )) instructions per stereo sample ($iterations blocks; $label)"
}

# The plug-in runs threads of its own, so it is counted over many blocks rather than one.
if [ $# -gt 0 ]; then
    for case in "$@"; do
        count "$build/bench/lumora_plugin_bench" "BM_Plugin/$case\$" '*processTimedBlock*' 512 0.5
    done
    exit 0
fi
for engine in SmallWaveNet BigWaveNet; do
    for variant in '' Portable; do
        count "$build/bench/lumora_bench" "BM_${engine}Stereo$variant/1\$" 'velkon::WaveNetCPU::processChannel*' 512 0.01
    done
done
for variant in '' Portable; do
    count "$build/bench/lumora_bench" "BM_LstmStereo$variant/1\$" 'velkon::LstmCPU::processChannel*' 512 0.01
done
