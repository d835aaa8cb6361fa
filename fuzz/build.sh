#!/bin/sh
# Builds the reader's libFuzzer target with clang (ASan + UBSan).
# Usage: fuzz/build.sh [output dir]   (default: build/fuzz)
# Replay (deterministic, as CI does): <out>/fuzz_reader -runs=0 <dirs or files>
# Fuzz: <out>/fuzz_reader -max_total_time=600 -max_len=65536 <corpus dir>
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/fuzz}
mkdir -p "$out/obj"
CXX=${CXX:-clang++}
flags="-std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined"
inc=""
for d in platform pdf.core/util pdf.core/model pdf.core/filters pdf.core/crypt pdf.core/reader; do
  inc="$inc -I$root/$d"
done
objs=""
for src in "$root"/platform/*.cpp "$root"/pdf.core/util/*.cpp "$root"/pdf.core/model/*.cpp \
           "$root"/pdf.core/filters/*.cpp "$root"/pdf.core/crypt/*.cpp "$root"/pdf.core/reader/*.cpp; do
  [ -f "$src" ] || continue
  o="$out/obj/$(echo "$src" | sed "s|$root/||; s|/|_|g").o"
  if [ ! -f "$o" ] || [ "$src" -nt "$o" ]; then
    $CXX $flags -fsanitize=fuzzer-no-link $inc -c "$src" -o "$o" &
  fi
  objs="$objs $o"
done
wait
$CXX $flags -fsanitize=fuzzer $inc "$root/fuzz/fuzz_reader.cpp" $objs -lz -lcrypto -lpthread \
  -o "$out/fuzz_reader"
echo "$out/fuzz_reader"
