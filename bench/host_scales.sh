#!/usr/bin/env bash
# The host's content scale at 1 and at 2: runs lumora_host_stall_bench's `scaled` scenario (first
# open at 100 %, resize to 150 %, back to 100 %, resize to 200 %, each in a fresh host process)
# for one or more bundles, ROUNDS times, the scales and bundles interleaved within each round,
# then prints per bundle, step and scale the median of the longest dispatch (on the clock and in
# the message thread's CPU time) and of the longest gap between the host's ticks, with their
# ranges and the ratio of scale 2 to scale 1, and the load average before and after.
#
#   bench/host_scales.sh BENCH CORES ROUNDS LABEL=BUNDLE [LABEL=BUNDLE ...]
#   bench/host_scales.sh build/bench/lumora_host_stall_bench_artefacts/Release/lumora_host_stall_bench 0-7 5 \
#       before=../before/VELKON\ Lumora.vst3 after="build/Lumora_artefacts/Release/VST3/VELKON Lumora.vst3"
#
# Every line the bench prints goes to standard output first, prefixed with its label and scale.
set -euo pipefail

bench=$1 cores=$2 rounds=$3
shift 3

out=$(mktemp)
trap 'rm -f "$out"' EXIT

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; ++round)); do
  for pair in "$@"; do
    label=${pair%%=*} bundle=${pair#*=}
    for scale in 1 2; do
      # 200 % at a content scale of 2 is a window of 4400 x 3176 pixels.
      xvfb-run -a -s "-screen 0 4600x3400x24" taskset -c "$cores" "$bench" scaled "$scale" "$bundle" 2>/dev/null \
        | sed "s/^/$label|$scale|/" | tee -a "$out"
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$out" <<'EOF'
import collections, re, statistics, sys

figures = collections.defaultdict(list)
line = re.compile(r"^(.*?)\|(\S+)\|(first open|resize from 100 % to 150 %|resize from 100 % to 200 %).*: "
                  r"longest gap ([\d.]+) ms, longest dispatch ([\d.]+) ms \(([\d.]+) ms of CPU\)")
for text in open(sys.argv[1]):
    m = line.match(text)
    if m:
        figures[(m.group(1), m.group(3), m.group(2))].append((float(m.group(5)), float(m.group(6)), float(m.group(4))))

def cell(values):
    return f"{statistics.median(values):.0f} ({min(values):.0f}-{max(values):.0f})"

print()
print("| bundle | step | scale 1: dispatch, ms | scale 2: dispatch, ms | 2 / 1 | scale 1: its CPU, ms | scale 2: its CPU, ms | 2 / 1 | scale 1: gap, ms | scale 2: gap, ms |")
print("|---|---|---|---|---|---|---|---|---|---|")
for label in dict.fromkeys(k[0] for k in figures):
    for step in ("first open", "resize from 100 % to 150 %", "resize from 100 % to 200 %"):
        one, two = figures.get((label, step, "1"), []), figures.get((label, step, "2"), [])
        if not one or not two:
            continue
        columns = []
        for i in range(3):
            a, b = [f[i] for f in one], [f[i] for f in two]
            columns += [cell(a), cell(b)]
            if i < 2:
                columns.append(f"{statistics.median(b) / max(statistics.median(a), 1e-9):.2f}")
        print(f"| {label} | {step} | " + " | ".join(columns) + " |")
EOF
