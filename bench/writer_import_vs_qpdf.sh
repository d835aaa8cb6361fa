#!/bin/sh
# All pages of the 1158-page manual into a new file: this engine's writer
# (one run of the benchmark program) beside qpdf doing the same page copy.
# Usage: bench/writer_import_vs_qpdf.sh <build dir with bench_writer_import>
# qpdf also copies annotations, which the writer's page import leaves to the
# annotation import.
set -eu
build=${1:?build dir}
here=$(cd "$(dirname "$0")" && pwd)
input="$here/../../shared/bench/octave.pdf"
. "$here/bench_inputs.sh"
need_bench_files "$input"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

measure() {  # label command...
  label=$1; shift
  /usr/bin/time -f "%e %M" -o "$tmp/t" "$@" >/dev/null 2>&1
  read -r secs kb < "$tmp/t"
  echo "$label: ${secs}s, peak ${kb} KB"
  echo "$secs $kb" > "$tmp/$label"
}

for i in 1 2 3; do
  measure engine "$build/bench/bench_writer_import" --benchmark_filter='octave'
  measure qpdf qpdf --empty --pages "$input" -- "$tmp/out.pdf"
done
# The benchmark program runs the copy three times: its time is per run here.
read -r es ek < "$tmp/engine"; read -r qs qk < "$tmp/qpdf"
awk -v es="$es" -v qs="$qs" -v ek="$ek" -v qk="$qk" \
  'BEGIN { printf "time ratio engine/qpdf: %.2f (engine per copy %.2fs), memory ratio: %.2f\n", (es/3)/qs, es/3, ek/qk }'
