#!/usr/bin/env bash
# under-load.sh COMMAND...: runs COMMAND pinned to two cores that four busy loops share with it, the
# way a loaded machine treats the tests (each thread gets about a third of a core). The loops end
# with the command, whichever way it ends; the command's exit status is returned.
# LUMORA_LOAD_CORES picks the two cores (the last two unless set), LUMORA_LOAD_LOOPS the loops (4).
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND..." >&2; exit 2; }

last=$(( $(nproc) - 1 ))
cores=${LUMORA_LOAD_CORES:-$(( last > 0 ? last - 1 : 0 )),$last}
loops=()
stop_loops() { [ ${#loops[@]} -eq 0 ] || kill "${loops[@]}" 2>/dev/null; wait "${loops[@]}" 2>/dev/null; }
trap stop_loops EXIT
trap 'exit 130' INT TERM

for _ in $(seq "${LUMORA_LOAD_LOOPS:-4}"); do
  taskset -c "$cores" bash -c 'while :; do :; done' &
  loops+=($!)
done
echo "under-load: ${#loops[@]} busy loops on cores $cores" >&2
taskset -c "$cores" "$@"
