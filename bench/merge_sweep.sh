#!/usr/bin/env bash
# Time and peak memory of a merge of 10, 100 and 1000 small inputs (two
# pages and a 1000-item nested outline each), one size per process so that
# each peak is that size's own: through the writer's page driver and
# through the merge job. Time per input should stay flat.
# Needs the release build with benchmarks (cmake --preset release && cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${BENCH:-build/release/bench/bench_merge_sweep}
[ -x "$bench" ] || { echo "build the release preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for route in BM_WriterSweep BM_MergeJobSweep; do
  for n in ${SIZES:-10 100 1000}; do
    /usr/bin/time -v -o "$work/time.txt" "$bench" --benchmark_filter="^$route/$n/" \
      --benchmark_format=csv >"$work/out.csv" 2>/dev/null
    ms=$(awk -F, -v r="$route/$n/" 'index($1, r) == 2 {print $3}' "$work/out.csv")
    mem=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$work/time.txt")
    # Generating the inputs is part of the process but not of the timed run.
    printf '%-17s inputs %5d  time %10.0f ms  %8.2f ms/input  peak %6s MB\n' "$route" "$n" "$ms" \
      "$(echo "$ms / $n" | bc -l)" "$mem"
  done
done
