#!/usr/bin/env bash
# Merge throughput and memory against peer tools, same machine, same run.
#   1. 20 distinct files holding ../shared/bench/octave.pdf (symlinks with
#      different names, so no tool can share one input);
#   2. the first 200 corpus rows with encrypted 0 and check 0.
# Prints wall time, peak memory, ratios and top-level outline counts.
# Needs the release build (cmake --preset release && cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."
shared=../shared
ours=${JUNCTORLINE:-build/release/cli/junctorline}
[ -x "$ours" ] || { echo "build the release preset first" >&2; exit 1; }
work=$(mktemp -d)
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
  mem=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$work/time.txt")
  pages=$(qpdf --show-npages "$out" 2>/dev/null || echo "?")
  outlines=$(qpdf --json --json-key=outlines "$out" 2>/dev/null |
    python3 -c 'import json,sys; print(len(json.load(sys.stdin)["outlines"]))' 2>/dev/null || echo "?")
  printf '%-10s wall %-9s peak %6s MB  pages %-6s top-level outlines %s\n' "$name" "$wall" "$mem" "$pages" "$outlines"
}

run_set() {  # title, files...
  local title=$1
  shift
  echo "== $title (${#} files)"
  local list
  list=$(IFS=+; echo "$*")
  measure ours "$work/ours.pdf" "$ours" "$list" "$work/ours.pdf" -skip
  measure qpdf "$work/qpdf.pdf" qpdf --empty --pages "$@" -- "$work/qpdf.pdf"
  command -v pdfunite >/dev/null && measure pdfunite "$work/pdfunite.pdf" pdfunite "$@" "$work/pdfunite.pdf"
  command -v mutool >/dev/null && measure mutool "$work/mutool.pdf" mutool merge -o "$work/mutool.pdf" "$@"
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
