#!/usr/bin/env bash
# The info object against pdfinfo, pdffonts, qpdf and mutool on
# ../shared/bench/octave.pdf and gnuplot.pdf: each phase in a process of its
# own, the median of five runs of wall time and peak memory.
# Needs the release build (cmake --preset release && cmake --build --preset release
# --target scrutar bench_info).
set -euo pipefail
cd "$(dirname "$0")/.."
shared=../shared
. bench/bench_inputs.sh
need_bench_files "$shared/bench/octave.pdf"
build=${BUILD:-build/release}
client=$build/bench/bench_info
lib=$build/info/libscrutar.so
[ -x "$client" ] && [ -f "$lib" ] || { echo "build the release preset first (scrutar, bench_info)" >&2; exit 1; }
runs=${RUNS:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

measure() {  # label, command...
  local label=$1
  shift
  : >"$tmp/samples"
  for _ in $(seq "$runs"); do
    if ! /usr/bin/time -f '%e %M' -o "$tmp/t" "$@" >"$tmp/out" 2>/dev/null; then
      printf '  %-40s failed\n' "$label"
      return
    fi
    cat "$tmp/t" >>"$tmp/samples"
  done
  local t m
  t=$(awk '{print $1}' "$tmp/samples" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  m=$(awk '{print $2}' "$tmp/samples" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1024}')
  printf '  %-40s %6s s %8s MB  %s\n' "$label" "$t" "$m" "$(tr '\n' ' ' <"$tmp/out" | head -c 60)"
}

for name in octave gnuplot; do
  pdf=$shared/bench/$name.pdf
  [ -f "$pdf" ] || continue
  n=$(qpdf --show-npages "$pdf")
  echo "== $name.pdf ($n pages), median of $runs"
  for phase in facts fonts pages bookmarks all; do
    measure "ours $phase" "$client" "$lib" "$phase" "$pdf"
  done
  measure "pdfinfo -isodates" pdfinfo -isodates "$pdf"
  measure "pdfinfo -box -f 1 -l $n" pdfinfo -box -f 1 -l "$n" "$pdf"
  measure "pdffonts" pdffonts "$pdf"
  measure "qpdf --json=2 --json-key=outlines" qpdf --json=2 --json-key=outlines "$pdf"
  measure "qpdf --json=2 --json-key=pages" qpdf --json=2 --json-key=pages "$pdf"
  if command -v mutool >/dev/null; then measure "mutool info" mutool info "$pdf"; fi
  echo "  font objects listed by pdffonts: $(pdffonts "$pdf" | tail -n +3 | wc -l)"
  echo "  outline items listed by qpdf: $(qpdf --json=2 --json-key=outlines "$pdf" |
    python3 -c 'import json,sys
def n(i): return sum(1 + n(x["kids"]) for x in i)
print(n(json.load(sys.stdin)["outlines"]))')"
  echo
done
