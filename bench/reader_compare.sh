#!/bin/sh
# Times the reader benchmark beside qpdf and pdfinfo on the same file and
# prints the ratios. Usage: bench/reader_compare.sh <build dir with JT_BUILD_BENCH=ON>
set -eu
build=${1:?build directory}
file=$(dirname "$0")/../../shared/bench/octave.pdf
. "$(dirname "$0")/bench_inputs.sh"
need_bench_files "$file"
runs=5

now() { date +%s.%N; }
avg_ms() {  # command...: mean wall time in ms over $runs runs
  t0=$(now)
  i=0
  while [ $i -lt $runs ]; do "$@" >/dev/null 2>&1; i=$((i + 1)); done
  t1=$(now)
  echo "($t1 - $t0) * 1000 / $runs" | bc -l
}

ours=$("$build/bench/bench_reader" --benchmark_filter=BM_OpenAndWalkPages \
  --benchmark_format=csv 2>/dev/null | awk -F, '/BM_OpenAndWalkPages/ {print $3}')
qpdf_ms=$(avg_ms qpdf --show-npages "$file")
pdfinfo_ms=$(avg_ms pdfinfo -box -f 1 -l 1158 "$file")
printf 'reader open + 1158 MediaBox/Resources: %.1f ms\n' "$ours"
printf 'qpdf --show-npages:                    %.1f ms (ratio %.2f)\n' "$qpdf_ms" "$(echo "$qpdf_ms / $ours" | bc -l)"
printf 'pdfinfo -box -f 1 -l 1158:             %.1f ms (ratio %.2f)\n' "$pdfinfo_ms" "$(echo "$pdfinfo_ms / $ours" | bc -l)"
