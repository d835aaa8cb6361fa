#!/usr/bin/env bash
# Merge throughput and memory against peer tools, same machine, same run.
#   1. 20 distinct files holding ../shared/bench/octave.pdf (symlinks with
#      different names, so no tool can share one input);
#   2. the first 200 corpus rows with encrypted 0 and check 0.
# Prints wall time, peak memory and top-level outline counts per tool, then
# each tool's time and peak memory as a ratio to pdfunite's in the same run.
# Last, the floor of a one-file copy: reading octave.pdf (cat) plus inflating
# its object streams, against junctorline copying it alone.
# Needs the release build (cmake --preset release && cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."
shared=../shared
. bench/bench_inputs.sh
need_bench_files "$shared/bench/octave.pdf" "$shared/corpus/manifest.tsv"
ours=${JUNCTORLINE:-build/release/cli/junctorline}
floor=${INFLATE_FLOOR:-build/release/bench/inflate_floor}
[ -x "$ours" ] && [ -x "$floor" ] || { echo "build the release preset first" >&2; exit 1; }
work=$(mktemp -d)
declare -A secs cpu peak
trap 'rm -rf "$work"' EXIT

measure() {  # name, output, command...
  local name=$1 out=$2
  shift 2
  rm -f "$out"
  if ! /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt"; then
    printf '%-10s failed: %s\n' "$name" "$(head -c 200 "$work/err.txt")"
    return
  fi
  local wall mem pages outlines
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  secs[$name]=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0
    for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
  mem=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$work/time.txt")
  # qpdf exits non-zero on warnings while still printing the count.
  pages=$(qpdf --show-npages "$out" 2>/dev/null) || true
  [ -n "$pages" ] || pages="?"
  outlines=$(qpdf --json --json-key=outlines "$out" 2>/dev/null |
    python3 -c 'import json,sys; print(len(json.load(sys.stdin)["outlines"]))' 2>/dev/null) || true
  [ -n "$outlines" ] || outlines="?"
  peak[$name]=$mem
  # CPU time (user + system) as well: on a loaded machine wall time mostly
  # measures the wait for a core.
  cpu[$name]=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$work/time.txt")
  printf '%-10s wall %-9s cpu %7s s  peak %6s MB  pages %-6s top-level outlines %s\n' \
    "$name" "$wall" "${cpu[$name]}" "$mem" "$pages" "$outlines"
}

ratios() {  # each measured tool against pdfunite
  [ -n "${secs[pdfunite]:-}" ] || return 0
  local name
  for name in ours qpdf mutool pdftk; do
    [ -n "${secs[$name]:-}" ] || continue
    awk -v n="$name" -v t="${secs[$name]}" -v tb="${secs[pdfunite]}" -v c="${cpu[$name]}" -v cb="${cpu[pdfunite]}" \
      -v m="${peak[$name]}" -v mb="${peak[pdfunite]}" \
      'BEGIN { printf "%-10s wall %.2f x pdfunite, cpu %.2f x pdfunite, peak memory %.2f x pdfunite\n",
               n, t / tb, (cb > 0 ? c / cb : 0), m / mb }'
  done
}

run_set() {  # title, files...
  local title=$1
  shift
  echo "== $title (${#} files)"
  secs=() cpu=() peak=()
  local list
  list=$(IFS=+; echo "$*")
  measure ours "$work/ours.pdf" "$ours" "$list" "$work/ours.pdf" -skip
  measure qpdf "$work/qpdf.pdf" qpdf --empty --pages "$@" -- "$work/qpdf.pdf"
  command -v pdfunite >/dev/null && measure pdfunite "$work/pdfunite.pdf" pdfunite "$@" "$work/pdfunite.pdf"
  command -v mutool >/dev/null && measure mutool "$work/mutool.pdf" mutool merge -o "$work/mutool.pdf" "$@"
  command -v pdftk >/dev/null && measure pdftk "$work/pdftk.pdf" pdftk "$@" cat output "$work/pdftk.pdf"
  ratios
  echo
}

files=()
for i in $(seq -w 1 20); do
  ln -s "$(realpath "$shared/bench/octave.pdf")" "$work/octave-$i.pdf"
  files+=("$work/octave-$i.pdf")
done
run_set "octave.pdf x 20" "${files[@]}"
run_set "octave.pdf x 5" "${files[@]:0:5}"

corpus=()
while IFS=$'\t' read -r file _ _ _ enc _ _ _ check _; do
  [ "$enc" = 0 ] && [ "$check" = 0 ] && corpus+=("$shared/corpus/files/$file")
  [ ${#corpus[@]} -ge 200 ] && break
done < <(tail -n +2 "$shared/corpus/manifest.tsv")
run_set "corpus, first 200 clean rows" "${corpus[@]}"

# Best of five wall times in milliseconds of a command (output discarded).
best_ms() {
  local best="" t0 t1 ms i
  for i in 1 2 3 4 5; do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.2f", us / 1000 }'
}

echo "== floor: one octave.pdf read and its object streams inflated"
octave=$(realpath "$shared/bench/octave.pdf")
cat_ms=$(best_ms cat "$octave")
read -r _ _ _ inflate_ms _ _ _ _ _ streams _ inflated < <("$floor" "$octave" 5)
copy_ms=$(best_ms "$ours" "$octave" "$work/copy.pdf" -skip)
awk -v c="$cat_ms" -v i="$inflate_ms" -v s="$streams" -v b="$inflated" -v o="$copy_ms" 'BEGIN {
  f = c + i
  printf "cat %.2f ms + inflate %.2f ms (%d object streams, %d bytes) = floor %.2f ms\n", c, i, s, b, f
  printf "junctorline one-file copy %.2f ms = %.1f x floor\n", o, o / f }'
