#!/bin/sh
# Every route of the installed toolkit with the C library's own allocations
# for thread-local storage failing (tls_alloc_faults.c, preloaded): the
# loader's storage of a library's thread-local variables and the
# registration of their destructors. The toolkit keeps none of either, so
# each route ends whole; a route that still met one ends in an abort
# ("cannot allocate memory for thread-local data", "failed to register TLS
# destructor"), never in a told failure.
#   thread_storage_faults_test.sh <build folder> <preload> <qauto_host> <qauto_register> <fixture pdf>
set -eu
build=$1 preload=$2 host=$3 register=$4 fixture=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log" >&2; fail "install"; }
export JUNCTOR_CONFIG="$prefix/etc/junctor/velloran.conf"
export QAUTO_REGISTRATION_DIR="$prefix/etc/junctor-toolkit/automation"
work=$tmp/work
mkdir -p "$work"
cd "$work"
qpdf --empty --pages "$fixture" -- a.pdf
cp a.pdf b.pdf
printf '"%s" "%s"\n' "$work/a.pdf+$work/b.pdf" "$work/listed.pdf" >list.txt

# Runs a route under the preload: it must end with status 0 (its output is
# checked after), with nothing aborted and no failure told.
n=0
run() {
  n=$((n + 1))
  status=0
  TLS_FAULTS_COUNT="$tmp/count" LD_PRELOAD="$preload" timeout -s KILL 120 "$@" >"out-$n.txt" 2>&1 || status=$?
  if grep -qiE "abort|fatal glibc error|thread-local data" "out-$n.txt" || [ "$status" != 0 ]; then
    cat "out-$n.txt" >&2
    fail "$* ended with status $status ($(cat "$tmp/count" 2>/dev/null || echo '?') of the C library's thread-local allocations failed)"
  fi
}
pages() { [ "$(qpdf --show-npages "$1")" = "$2" ] || fail "$1 has $(qpdf --show-npages "$1") pages, not $2"; }

PATH="$prefix/bin:$PATH"
run junctorline a.pdf+b.pdf merged.pdf
pages merged.pdf 4
run junctorline a.pdf+b.pdf secret.pdf -lin -aes256 -owner o
[ "$(qpdf --show-npages --password=o secret.pdf)" = 4 ] || fail "the encrypted merge"
run junctorline list.txt
pages listed.pdf 4
mkdir parts
run partivaline a.pdf parts/ -p 1
[ "$(ls parts | wc -l)" = 2 ] || fail "the split wrote $(ls parts | wc -l) parts"

# The objects in a host, the merge's by its console route too, and the
# legacy objects that forward to them.
run "$host" Junctor.Quorel '!mergePDF' "a.pdf+b.pdf" host-merged.pdf '?MemoryUsage'
pages host-merged.pdf 4
mkdir host-parts legacy-parts
run "$host" Partiva.Quorel '!splitPDF' a.pdf host-parts/
[ "$(ls host-parts | wc -l)" = 2 ] || fail "the host's split"
run "$host" Scrutar.Quorel '!openPDF' a.pdf '' '?PageCount' '!Pages' 1 '?documentTitle' '!closePDF'
grep -q "^PageCount=2$" "out-$n.txt" || { cat "out-$n.txt"; fail "the info object"; }
run "$host" Quorel.Junctor '!mergePDF' "a.pdf+b.pdf" legacy-merged.pdf
pages legacy-merged.pdf 4
run "$host" Quorel.Partiva '!splitPDF' a.pdf legacy-parts/
[ "$(ls legacy-parts | wc -l)" = 2 ] || fail "the legacy split"

mkdir registration
QAUTO_REGISTRATION_DIR=$work/registration run "$register" "$prefix/lib/libscrutar.so"
[ -s registration/scrutar.reg ] || { ls -l registration; fail "qauto_register wrote no registration"; }
echo "$n routes ended whole with the C library's thread-local allocations failing"
