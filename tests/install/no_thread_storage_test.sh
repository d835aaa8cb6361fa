#!/bin/sh
# Every shared library and program the build installs keeps no thread-local
# storage of the C library's: no TLS segment (which a host's loader would
# allocate at first use on each thread, ending the process when it cannot)
# and no thread-local destructor registered through the C library (which
# ends the process when its allocation fails). Per-thread state lives in
# slots whose first use can fail as out of memory (platform/thread_slot.h).
#   no_thread_storage_test.sh <build folder>
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log" >&2; fail "install"; }
checked=0
for f in $(find "$prefix" -type f | sort); do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  checked=$((checked + 1))
  readelf -lW "$f" >"$tmp/headers" || fail "readelf $f"
  if grep -q '^ *TLS ' "$tmp/headers"; then
    grep '^ *TLS ' "$tmp/headers" >&2
    fail "${f#$prefix/} has a thread-local storage segment"
  fi
  readelf --dyn-syms -W "$f" >"$tmp/symbols" || fail "readelf $f"
  if grep -q '__cxa_thread_atexit' "$tmp/symbols"; then
    fail "${f#$prefix/} registers thread-local destructors through the C library"
  fi
done
# The libraries and programs themselves were looked at, not an empty folder.
for f in lib/libjunctor.so lib/libpartiva.so lib/libscrutar.so lib/libquorel.so bin/junctorline bin/partivaline; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
echo "no thread-local storage in the $checked installed libraries and programs"
