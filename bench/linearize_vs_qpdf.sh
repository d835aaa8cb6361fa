#!/bin/sh
# Linearized output of the two reference documents: junctorline -lin (plain,
# with object streams, with AES-256) beside qpdf --linearize doing the same;
# every output is checked with qpdf --check-linearization.
# Usage: bench/linearize_vs_qpdf.sh <build dir with cli/junctorline> [runs]
set -eu
build=${1:?build dir}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_inputs.sh"
need_bench_files "$here/../../shared/bench/octave.pdf" "$here/../../shared/bench/gnuplot.pdf"
tool="$build/cli/junctorline"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

measure() {  # label output password command...
  label=$1; out=$2; pw=$3; shift 3
  /usr/bin/time -f "%e %U %S %M" -o "$tmp/t" "$@" >/dev/null 2>&1
  read -r wall user sys kb < "$tmp/t"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  if qpdf ${pw:+--password=$pw} --check-linearization "$out" 2>&1 | grep -q "no linearization errors"; then
    ok=ok
  else
    ok=FAILED
  fi
  echo "$label: ${wall}s wall, ${cpu}s cpu, peak ${kb} KB, check $ok"
  echo "$wall $cpu $kb" >> "$tmp/$label"
}

median() {  # file column
  sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

for doc in octave gnuplot; do
  input="$here/../../shared/bench/$doc.pdf"
  for i in $(seq "$runs"); do
    measure "$doc-ours" "$tmp/o.pdf" "" "$tool" "$input" "$tmp/o.pdf" -lin
    measure "$doc-qpdf" "$tmp/q.pdf" "" qpdf --linearize "$input" "$tmp/q.pdf"
    measure "$doc-ours-cos" "$tmp/oc.pdf" "" "$tool" "$input" "$tmp/oc.pdf" -lin -cos
    measure "$doc-qpdf-objstm" "$tmp/qc.pdf" "" qpdf --linearize --object-streams=generate "$input" "$tmp/qc.pdf"
    measure "$doc-ours-aes256" "$tmp/oa.pdf" u "$tool" "$input" "$tmp/oa.pdf" -lin -aes256 -user u -owner o
    measure "$doc-qpdf-aes256" "$tmp/qa.pdf" u qpdf --linearize --encrypt u o 256 -- "$input" "$tmp/qa.pdf"
  done
  for pair in "ours qpdf" "ours-cos qpdf-objstm" "ours-aes256 qpdf-aes256"; do
    set -- $pair
    a="$tmp/$doc-$1"; b="$tmp/$doc-$2"
    awk -v aw="$(median "$a" 1)" -v bw="$(median "$b" 1)" -v ac="$(median "$a" 2)" -v bc="$(median "$b" 2)" \
        -v am="$(median "$a" 3)" -v bm="$(median "$b" 3)" -v n="$doc $1/$2" \
      'BEGIN { printf "%s: median wall %.2fs/%.2fs (%.2f), cpu %.2fs/%.2fs (%.2f), peak %d/%d KB (%.2f)\n",
               n, aw, bw, aw / bw, ac, bc, ac / bc, am, bm, am / bm }'
  done
done
