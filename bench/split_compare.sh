#!/usr/bin/env bash
# Split throughput, memory and output size against peer tools, same machine,
# same run: ../shared/bench/octave.pdf into single pages and into parts of
# 10 pages (ours through the automation object and through the console
# program partivaline, qpdf, pdftk when installed), and ours by top-level
# bookmarks with their names and links fixed.
# Prints best and median wall time of RUNS runs (default 5), peak memory,
# file count and total size, and ours as ratios to qpdf.
# Then the split's growth with the input: the same document SCALE times over
# (default 8, merged by our junctorline in the scratch folder) into single
# pages, user and system time of the best of SCALE_RUNS runs (default 3)
# beside qpdf's: ours per page against ours on the document once, and ours
# against qpdf in CPU (user + system, fsync included).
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
merger=${JUNCTORLINE:-build/release/cli/junctorline}
[ -x "$client" ] && [ -f "$library" ] && [ -x "$program" ] && [ -x "$merger" ] || { echo "build the release preset first" >&2; exit 1; }
program=$(realpath "$program")
merger=$(realpath "$merger")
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

# key, label, then the command, which writes into $work/out/: user and
# system seconds and peak memory of the run with the least CPU.
declare -A USER SYS MEM
measure_cpu() {
  local key=$1 name=$2
  shift 2
  local best=
  for _ in $(seq "${SCALE_RUNS:-3}"); do
    rm -rf "$work/out" && mkdir "$work/out"
    if ! (cd "$work/out" && /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt"); then
      printf '%-36s failed: %s\n' "$name" "$(head -c 200 "$work/err.txt")"
      return
    fi
    read -r u s m <"$work/time.txt"
    if [ -z "$best" ] || awk -v a="$u" -v b="$s" -v c="$best" 'BEGIN { exit !(a + b < c) }'; then
      best=$(awk -v a="$u" -v b="$s" 'BEGIN { print a + b }')
      USER[$key]=$u SYS[$key]=$s MEM[$key]=$m
    fi
  done
  printf '%-36s user %7.2f s  system %7.2f s  peak %5d MB  %6d files\n' "$name" "${USER[$key]}" "${SYS[$key]}" \
    $((MEM[$key] / 1024)) "$(find "$work/out" -type f | wc -l)"
}

scale=${SCALE:-8}
big="$work/$(basename "$input" .pdf)-x$scale.pdf"
list=$(for _ in $(seq "$scale"); do printf '%s + ' "$input"; done)
"$merger" "${list% + }" "$big" >/dev/null 2>"$work/err.txt" || { echo "merging $scale copies failed: $(head -c 200 "$work/err.txt")" >&2; exit 1; }
pages=$(qpdf --show-npages "$input")
echo
echo "== single pages of $(basename "$input") ($pages pages) and of it $scale times over, best of ${SCALE_RUNS:-3} runs"
measure_cpu once "partivaline, once" "$program" "$input" "$work/out/" -p 1
measure_cpu many "partivaline, $scale times" "$program" "$big" "$work/out/" -p 1
measure_cpu qpdfmany "qpdf, $scale times" qpdf --split-pages "$big" out-%d.pdf
if [ -n "${USER[once]:-}" ] && [ -n "${USER[many]:-}" ] && [ -n "${USER[qpdfmany]:-}" ]; then
  awk -v n="$scale" -v p="$pages" -v u1="${USER[once]}" -v un="${USER[many]}" -v sn="${SYS[many]}" \
      -v uq="${USER[qpdfmany]}" -v sq="${SYS[qpdfmany]}" -v m1="${MEM[once]}" -v mn="${MEM[many]}" \
    'BEGIN { printf "user time per page, %d times over / once: %.2f (%.3f ms against %.3f ms)\n", n, (un / (n * p)) / (u1 / p), 1000 * un / (n * p), 1000 * u1 / p
             printf "CPU, %d times over, ours / qpdf: %.2f (user %.2f, system %.2f)\n", n, (un + sn) / (uq + sq), un / uq, sn / sq
             printf "peak memory, %d times over / once: %.2f\n", n, mn / m1 }'
fi
