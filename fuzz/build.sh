#!/bin/sh
# Builds the libFuzzer targets with clang (ASan + UBSan):
#   fuzz_reader  opens the bytes and loads every page and object;
#   fuzz_import  also writes the pages with every document-level import, and
#                imports and unpacks the input as a portfolio;
#   fuzz_info    the info engine: facts with outlines, fonts, page boxes, bookmarks;
#   fuzz_split   the split (a part per page with link fixing, bookmark parts
#                linearized) and the rewrite step;
#   fuzz_content_filter  the layer filter over bytes as a page's content cut
#                into streams at each "|";
#   fuzz_oc_judge  the optional-content judge over a document's pages, forms
#                and objects.
# Usage: fuzz/build.sh [output dir]   (default: build/fuzz)
# Replay (deterministic, as CI does):
#   <out>/fuzz_reader -runs=0 <dirs or files>
#   <out>/fuzz_import -runs=0 -timeout=10 -rss_limit_mb=2048 tests/fixtures/writer/fuzz
# (tests/writer/import_fuzz_regress_test.cpp replays the same folder in test_writer.)
#   <out>/fuzz_info -runs=0 -timeout=10 tests/fixtures/info/fuzz
# (tests/info/info_fuzz_replay_test.cpp replays that folder in test_info.)
#   <out>/fuzz_split -runs=0 -timeout=20 -rss_limit_mb=2048 tests/fixtures/split/fuzz
# (tests/split/split_fuzz_replay_test.cpp replays that folder in test_split.)
#   <out>/fuzz_content_filter -runs=0 tests/fixtures/writer/layers-fuzz/content
#   <out>/fuzz_oc_judge -runs=0 -timeout=10 tests/fixtures/writer/layers-fuzz/judge
# (tests/writer/layers_fuzz_replay_test.cpp replays both folders in test_writer.)
# Fuzz: <out>/fuzz_reader -max_total_time=600 -max_len=65536 <corpus dir>
#       <out>/fuzz_import -max_total_time=600 -max_len=200000 -timeout=10 \
#         -rss_limit_mb=2048 -dict=fuzz/import.dict <corpus dir> tests/fixtures/writer/fuzz
#       <out>/fuzz_split -max_total_time=1800 -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
#         -dict=fuzz/import.dict <corpus dir> tests/fixtures/split/fuzz
#       <out>/fuzz_content_filter -max_total_time=600 -max_len=4096 -dict=fuzz/content.dict \
#         <corpus dir> tests/fixtures/writer/layers-fuzz/content
#       <out>/fuzz_oc_judge -max_total_time=600 -max_len=65536 -timeout=10 -dict=fuzz/oc_judge.dict \
#         <corpus dir> tests/fixtures/writer/layers-fuzz/judge
# A finding: minimise it (<out>/fuzz_import -minimize_crash=1 -runs=3000
# -exact_artifact_path=min.pdf <crash file>), fix it, and add min.pdf to
# tests/fixtures/writer/fuzz (open/ holds findings whose fix is still due).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/fuzz}
mkdir -p "$out/obj"
CXX=${CXX:-clang++}
flags="-std=c++20 -fsized-deallocation -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined"
inc=""
for d in platform info merge jobs split pdf.core/util pdf.core/model pdf.core/filters pdf.core/crypt pdf.core/reader pdf.core/writer; do
  inc="$inc -I$root/$d"
done
# Compiles in batches of $JOBS (default 4): the machine is shared.
maxjobs=${JOBS:-4}
started=0
# An object older than its source or than any header is compiled again: a
# class whose layout changed must not be linked in two shapes.
newest_header=$(find "$root/platform" "$root/pdf.core" "$root/merge" "$root/info" "$root/jobs" "$root/split" \
  -name '*.h' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
compile() {
  o="$out/obj/$(echo "$1" | sed "s|$root/||; s|/|_|g").o"
  if [ ! -f "$o" ] || [ "$1" -nt "$o" ] || [ "$newest_header" -nt "$o" ]; then
    $CXX $flags -fsanitize=fuzzer-no-link $inc -c "$1" -o "$o" &
    started=$((started + 1))
    if [ $((started % maxjobs)) -eq 0 ]; then wait; fi
  fi
}
objs=""
for src in "$root"/platform/*.cpp "$root"/pdf.core/util/*.cpp "$root"/pdf.core/model/*.cpp \
           "$root"/pdf.core/filters/*.cpp "$root"/pdf.core/crypt/*.cpp "$root"/pdf.core/reader/*.cpp "$root"/pdf.core/writer/*.cpp \
           "$root"/merge/portfolio_*.cpp \
           "$root"/info/pdf_info.cpp "$root"/info/pdf_info_fonts.cpp "$root"/info/info_dates.cpp; do
  [ -f "$src" ] || continue
  compile "$src"
  objs="$objs $o"
done
# The split target also needs the pieces both jobs share and the split
# engine, without the split's automation object and programs.
jobobjs=""
for src in "$root"/jobs/*.cpp "$root"/split/*.cpp; do
  [ -f "$src" ] || continue
  case "$(basename "$src")" in
    *_object.cpp|*_library.cpp|demo_main.cpp|split_client.cpp) continue ;;
  esac
  compile "$src"
  jobobjs="$jobobjs $o"
done
wait
for t in fuzz_reader fuzz_import fuzz_info fuzz_content_filter fuzz_oc_judge; do
  $CXX $flags -fsanitize=fuzzer $inc "$root/fuzz/$t.cpp" $objs -lz -lcrypto -lpthread -o "$out/$t" &
done
$CXX $flags -fsanitize=fuzzer $inc "$root/fuzz/fuzz_split.cpp" $objs $jobobjs -lz -lcrypto -lpthread -ldl \
  -o "$out/fuzz_split" &
wait
echo "$out/fuzz_reader $out/fuzz_import $out/fuzz_info $out/fuzz_split $out/fuzz_content_filter $out/fuzz_oc_judge"
