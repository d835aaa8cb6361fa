#!/usr/bin/env bash
# Whether two builds of partivaline write the same parts: splits each file
# given with both in several modes (pages, bookmarks, fixed links, object
# streams, removals) and compares the part names and every part byte for
# byte once dates, /ID and GUIDs are blanked (same length). A part whose
# dates hide in object streams is compared unpacked by qpdf instead.
# Usage: tools/split_parts_same.sh <old partivaline> <new partivaline> <pdf>...
set -uo pipefail
old=$1 new=$2; shift 2
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
norm() { perl -0777 -pe 's/(D:\d{14})/"D:".("0" x 14)/ge; s{(/ID\s*\[\s*<)([0-9A-Fa-f]*)(>\s*<)([0-9A-Fa-f]*)>}{$1.("0" x length($2)).$3.("0" x length($4)).">"}ge; s/(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)/"0" x length($1)/ge; s/([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})/"0" x length($1)/ge' "$1"; }
fail=0 n=0 unpacked=0
for f in "$@"; do
  for mode in "-p 1" "-p 3" "-b" "-b -bl 2" "-p 2 -fixlinks" "-p 1 -cos" "-p 4 -bookmarks -annotations"; do
    rm -rf "$work/a" "$work/b"; mkdir "$work/a" "$work/b"
    "$old" "$f" "$work/a/" $mode >/dev/null 2>&1; ra=$?
    "$new" "$f" "$work/b/" $mode >/dev/null 2>&1; rb=$?
    if [ $ra != $rb ]; then echo "DIFF rc $ra/$rb: $f $mode"; fail=1; continue; fi
    la=$(cd "$work/a" && find . -type f | sort); lb=$(cd "$work/b" && find . -type f | sort)
    if [ "$la" != "$lb" ]; then echo "DIFF names: $f $mode"; fail=1; continue; fi
    while read -r p; do
      [ -z "$p" ] && continue
      n=$((n+1))
      if cmp -s <(norm "$work/a/$p") <(norm "$work/b/$p"); then continue; fi
      # Object streams hide dates and IDs from the byte comparison: compare
      # the files unpacked, then, and say so.
      qa=$(qpdf --qdf --static-id --object-streams=disable "$work/a/$p" - 2>/dev/null | norm /dev/stdin | md5sum)
      qb=$(qpdf --qdf --static-id --object-streams=disable "$work/b/$p" - 2>/dev/null | norm /dev/stdin | md5sum)
      if [ "$qa" = "$qb" ] && [ -n "$qa" ]; then unpacked=$((unpacked+1)); else echo "DIFF: $f $mode $p"; fail=1; fi
    done <<<"$la"
  done
done
echo "compared $n parts ($unpacked of them unpacked); fail=$fail"
exit $fail
