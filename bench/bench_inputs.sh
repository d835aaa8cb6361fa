# Sourced by the comparison scripts. They measure on the benchmark PDFs of the
# shared folder beside the checkout (../shared/bench, and ../shared/corpus for
# merge_compare.sh), which a clone alone does not hold: without them a script
# stops here and names what it lacks.
need_bench_files() {
  missing=
  for f in "$@"; do
    [ -f "$f" ] || missing="$missing $f"
  done
  [ -z "$missing" ] && return 0
  echo "missing:$missing" >&2
  echo "the comparisons run on the shared benchmark files (../shared/bench beside the checkout);" \
    "put them there, or name another input where the script takes one (INPUT=... for split_compare.sh)" >&2
  exit 2
}
