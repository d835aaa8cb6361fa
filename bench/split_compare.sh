#!/usr/bin/env bash
# Split throughput, memory and output size against peer tools, same machine,
# same run: ../shared/bench/octave.pdf into single pages and into parts of
# 10 pages (ours through the automation object and through the console
# program partivaline, qpdf, pdftk when installed), and ours by top-level
# bookmarks with their names and links fixed.
# Prints best and median wall time of RUNS runs (default 5), peak memory,
# file count and total size, and ours as ratios to qpdf.
# Needs the release build (cmake --preset release && cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."
input=${INPUT:-../shared/bench/octave.pdf}
. bench/bench_inputs.sh
need_bench_files "$input"
runs=${RUNS:-5}
client=${PARTIVA_SPLIT:-build/release/split/partiva_split}
library=${PARTIVA_LIBRARY:-build/release/split/libpartiva.so}
program=${PARTIVALINE:-build/release/cli/partivaline}
[ -x "$client" ] && [ -f "$library" ] && [ -x "$program" ] || { echo "build the release preset first" >&2; exit 1; }
program=$(realpath "$program")
input=$(realpath "$input")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A BEST PEAK SIZE
# key, label, then the command, which writes into $work/out/
measure() {
  local key=$1 name=$2
  shift 2
  local walls=() mems=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/out" && mkdir "$work/out"
    if ! (cd "$work/out" && /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt"); then
      printf '%-28s failed: %s\n' "$name" "$(head -c 200 "$work/err.txt")"
      return
    fi
    read -r wall mem <"$work/time.txt"
    walls+=("$wall")
    mems+=("$mem")
  done
  local files bytes best median peak
  files=$(find "$work/out" -type f | wc -l)
  bytes=$(find "$work/out" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  best=$(printf '%s\n' "${walls[@]}" | sort -n | head -1)
  median=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
  peak=$(printf '%s\n' "${mems[@]}" | sort -n | tail -1)
  printf '%-28s best %6.2f s  median %6.2f s  peak %5d MB  %5d files  %11d bytes\n' \
    "$name" "$best" "$median" $((peak / 1024)) "$files" "$bytes"
  BEST[$key]=$best PEAK[$key]=$peak SIZE[$key]=$bytes
}

ours=("$(realpath "$client")" "$(realpath "$library")" "$input" "$work/out/")

echo "== $(basename "$input"), $runs runs each"
measure ours1 "ours, single pages" "${ours[@]}"
measure line1 "partivaline, single pages" "$program" "$input" "$work/out/"
measure qpdf1 "qpdf, single pages" qpdf --split-pages "$input" out-%d.pdf
command -v pdftk >/dev/null && measure pdftk "pdftk burst" pdftk "$input" burst
measure ours10 "ours, 10 pages" "${ours[@]}" pages=10
measure line10 "partivaline, 10 pages" "$program" "$input" "$work/out/" -p 10
measure qpdf10 "qpdf, 10 pages" qpdf --split-pages=10 "$input" out-%d.pdf
measure oursbk "ours, bookmarks, fixLinks" "${ours[@]}" splitByBookmarks=true nameByBk=true fixLinks=true

echo
for k in 1 10; do
  for who in ours line; do
    [ -n "${BEST[$who$k]:-}" ] && [ -n "${BEST[qpdf$k]:-}" ] || continue
    awk -v k="$k" -v who="$who" -v bo="${BEST[$who$k]}" -v bq="${BEST[qpdf$k]}" \
        -v po="${PEAK[$who$k]}" -v pq="${PEAK[qpdf$k]}" -v so="${SIZE[$who$k]}" -v sq="${SIZE[qpdf$k]}" \
      'BEGIN { t = bq > 0 ? sprintf("%.2f", bo / bq) : "n/a"
               name = who == "ours" ? "ours" : "partivaline"
               printf "parts of %-3s %11s/qpdf: best time %s  peak memory %.2f  total size %.2f\n", k, name, t, po / pq, so / sq }'
  done
done
