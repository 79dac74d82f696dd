#!/usr/bin/env python3
"""Where one thread's time goes within a span: reads `perf script` output of a profile taken with
`perf record -k CLOCK_MONOTONIC -e cpu-clock -g` and prints, for the samples of one thread between
two CLOCK_MONOTONIC times, the share of samples per function inclusive (anywhere on the stack)
and exclusive (on top), the top N of each. With --longest, only the longest stretch in which the
thread was busy without a break (samples less than 3 ms apart): the stall a user sees.

    perf script -i perf.data -F tid,time,ip,sym > samples.txt
    bench/thread_profile.py [--longest] samples.txt TID START END [N]

lumora_host_stall_bench prints each step's START,END with LUMORA_STALL_MARKS set; its message
thread's TID is its process ID (the first tid of the profile).
"""
import collections
import re
import sys


def samples(path):
    tid = time = None
    stack = []
    header = re.compile(r"^\s*(\d+)\s+(\d+\.\d+):")
    with open(path, errors="replace") as f:
        for line in f:
            m = header.match(line)
            if m:
                if tid is not None:
                    yield tid, time, stack
                tid, time, stack = int(m.group(1)), float(m.group(2)), []
            elif line.strip():
                parts = line.strip().split(None, 1)
                name = parts[1] if len(parts) > 1 else parts[0]
                stack.append(re.sub(r"\+0x[0-9a-f]+$", "", name))
    if tid is not None:
        yield tid, time, stack


def longest_stretch(chosen):
    best, first = (0.0, 0, 0), 0
    for i in range(1, len(chosen) + 1):
        if i == len(chosen) or chosen[i][0] - chosen[i - 1][0] > 0.003:
            span = chosen[i - 1][0] - chosen[first][0]
            if span > best[0]:
                best = (span, first, i)
            first = i
    return best


def main():
    args = sys.argv[1:]
    longest = args[0] == "--longest"
    if longest:
        args = args[1:]
    path, tid, start, end = args[0], int(args[1]), float(args[2]), float(args[3])
    top = int(args[4]) if len(args) > 4 else 30
    chosen = [(time, stack) for t, time, stack in samples(path) if t == tid and start <= time <= end and stack]
    if longest:
        span, first, last = longest_stretch(chosen)
        chosen = chosen[first:last]
        if chosen:
            print(f"longest busy stretch: {1000 * span:.1f} ms from {chosen[0][0]:.4f}")
    inclusive, exclusive = collections.Counter(), collections.Counter()
    count = 0
    for time, stack in chosen:
        count += 1
        exclusive[stack[0]] += 1
        for name in set(stack):
            inclusive[name] += 1
    print(f"{count} samples of thread {tid} in {start:.3f}..{end:.3f}")
    for title, counter in (("inclusive", inclusive), ("exclusive", exclusive)):
        print(f"-- {title}")
        for name, n in counter.most_common(top):
            print(f"{100.0 * n / max(count, 1):5.1f}%  {n:5d}  {name[:150]}")


if __name__ == "__main__":
    main()
