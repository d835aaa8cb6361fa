#!/bin/sh
# Installs the built tree into a temporary prefix and drives the installed
# toolkit as a host does, with only the installed files: a merge through
# "Junctor.Quorel" on its console route, a split through "Partiva.Quorel" and
# an open through "Scrutar.Quorel", then the installed programs on PATH.
#   install_test.sh <build folder> <qauto_host> <fixture pdf>
set -eu
build=$1 host=$2 fixture=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Installed under the loosest umask: every mode is the install's own choice.
prefix=$tmp/prefix
(umask 000 && cmake --install "$build" --prefix "$prefix") >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; fail "install"; }
writable=$(find "$prefix" ! -type l -perm -o+w)
[ -z "$writable" ] || fail "writable by others after an install under umask 000: $writable"
for f in bin/junctorline lib/junctor-toolkit/cmdLine/junctorline lib/junctor-toolkit/cmdLine/partivaline \
         lib/junctor-toolkit/cmdLine lib/junctor-toolkit etc/junctor etc/junctor-toolkit/automation; do
  [ "$(stat -c %a "$prefix/$f")" = 755 ] || fail "$f has mode $(stat -c %a "$prefix/$f"), not 755"
done
for f in etc/junctor/velloran.conf etc/junctor-toolkit/automation/junctor.reg include/junctor-toolkit/automation_registry.h; do
  [ "$(stat -c %a "$prefix/$f")" = 644 ] || fail "$f has mode $(stat -c %a "$prefix/$f"), not 644"
done
for f in bin/junctorline bin/partivaline lib/junctor-toolkit/cmdLine/junctorline \
         lib/junctor-toolkit/cmdLine/partivaline lib/libjunctor.so lib/libpartiva.so lib/libscrutar.so \
         lib/libquorel.so lib/libqauto.a include/junctor-toolkit/automation_registry.h \
         etc/junctor/velloran.conf etc/junctor-toolkit/automation/junctor.reg \
         etc/junctor-toolkit/automation/partiva.reg etc/junctor-toolkit/automation/scrutar.reg \
         etc/junctor-toolkit/automation/quorel.reg; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
grep -q "^PATH=$prefix/lib/junctor-toolkit" "$prefix/etc/junctor/velloran.conf" || fail "configuration names no install folder"
grep -q "^InprocServer=$prefix/lib/libjunctor.so" "$prefix/etc/junctor-toolkit/automation/junctor.reg" ||
  fail "registration names no installed library"

# The host sees the installed configuration and registration only, and works
# in a folder of its own.
export JUNCTOR_CONFIG="$prefix/etc/junctor/velloran.conf"
export QAUTO_REGISTRATION_DIR="$prefix/etc/junctor-toolkit/automation"
work=$tmp/work
mkdir -p "$work/parts"
cd "$work"
qpdf --empty --pages "$fixture" "$fixture" -- in.pdf

# MemoryUsage reads 2 or 3 while the object keeps the console route: it went
# back to 0 or 1 had the program been missing or failed to start.
"$host" Junctor.Quorel '!mergePDF' "in.pdf+in.pdf" merged.pdf '?MemoryUsage' >merge.out || { cat merge.out; fail "merge"; }
grep -q "^MemoryUsage=[23]$" merge.out || { cat merge.out; fail "the merge left the console route"; }
[ "$(qpdf --show-npages merged.pdf)" = 8 ] || fail "merged output has $(qpdf --show-npages merged.pdf) pages"

"$host" Partiva.Quorel '!splitPDF' in.pdf parts/ >split.out || { cat split.out; fail "split"; }
[ "$(ls parts | wc -l)" = 4 ] || { ls parts; fail "split wrote $(ls parts | wc -l) parts"; }

"$host" Scrutar.Quorel '!openPDF' merged.pdf '?PageCount' >info.out || { cat info.out; fail "info"; }
grep -q "^PageCount=8$" info.out || { cat info.out; fail "info read no page count"; }

# The installed programs run from PATH.
PATH="$prefix/bin:$PATH" junctorline in.pdf cli.pdf >cli.out 2>&1 || { cat cli.out; fail "junctorline"; }
[ "$(qpdf --show-npages cli.pdf)" = 4 ] || fail "junctorline output"

# Under the usual umasks, and into a prefix whose lib/ exists at 0775 (as a
# user of umask 002 makes it: its group is the user's own, or root's), the
# install is one the host accepts: the merge keeps its console route.
for mask in 002 022; do
  other=$tmp/prefix-$mask
  (umask $mask && mkdir -p "$other/lib" && cmake --install "$build" --prefix "$other") >"$tmp/install-$mask.log" 2>&1 ||
    { cat "$tmp/install-$mask.log" >&2; fail "install under umask $mask"; }
  JUNCTOR_CONFIG="$other/etc/junctor/velloran.conf" QAUTO_REGISTRATION_DIR="$other/etc/junctor-toolkit/automation" \
    "$host" Junctor.Quorel '!mergePDF' "in.pdf+in.pdf" merged-$mask.pdf '?MemoryUsage' >merge-$mask.out 2>&1 ||
    { cat merge-$mask.out; fail "merge from the install under umask $mask"; }
  grep -q "^MemoryUsage=[23]$" merge-$mask.out || { cat merge-$mask.out; fail "umask $mask: the merge left the console route"; }
done

# Under umask 077 the folders the install makes are 0755 all the same, the
# prefix and a missing folder above it included: another user runs the
# installed program (where the test's own folder lets that user in).
deep=$tmp/above-077/prefix
(umask 077 && cmake --install "$build" --prefix "$deep") >"$tmp/install-077.log" 2>&1 ||
  { cat "$tmp/install-077.log" >&2; fail "install under umask 077"; }
for f in .. . bin lib include include/junctor-toolkit lib/junctor-toolkit lib/junctor-toolkit/cmdLine etc etc/junctor \
         etc/junctor-toolkit etc/junctor-toolkit/automation; do
  [ "$(stat -c %a "$deep/$f")" = 755 ] || fail "umask 077: $f has mode $(stat -c %a "$deep/$f"), not 755"
done
for f in bin/junctorline lib/libjunctor.so; do
  [ "$(stat -c %a "$deep/$f")" = 755 ] || fail "umask 077: $f has mode $(stat -c %a "$deep/$f"), not 755"
done
for f in lib/libqauto.a include/junctor-toolkit/automation_registry.h etc/junctor/velloran.conf; do
  [ "$(stat -c %a "$deep/$f")" = 644 ] || fail "umask 077: $f has mode $(stat -c %a "$deep/$f"), not 644"
done
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chmod 0711 "$tmp"
  nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  if nobody test -x "$deep/bin"; then
    mkdir "$tmp/nobody"
    cp in.pdf "$tmp/nobody/in.pdf"
    chown -R 65534:65534 "$tmp/nobody"
    (cd "$tmp/nobody" && JUNCTOR_CONFIG="$deep/etc/junctor/velloran.conf" TMPDIR="$tmp/nobody" \
       nobody "$deep/bin/junctorline" in.pdf out.pdf) >"$tmp/nobody.out" 2>&1 ||
      { cat "$tmp/nobody.out"; fail "another user's run of the program installed under umask 077"; }
    [ "$(qpdf --show-npages "$tmp/nobody/out.pdf")" = 4 ] || fail "another user's run wrote no whole output"
  else
    echo "uid 65534 cannot reach $tmp: another user's run is not tried" >&2
  fi
fi

# A lib/ that a group holding another user may write (nogroup holds nobody)
# fails the install at its registering step, which names the folder and the
# command that mends it, rather than an install every host refuses.
if [ "$(id -u)" = 0 ]; then
  shared=$tmp/prefix-shared
  mkdir -p "$shared/lib"
  chgrp 65534 "$shared/lib"
  chmod 0775 "$shared/lib"
  if cmake --install "$build" --prefix "$shared" >"$tmp/install-shared.log" 2>&1; then
    fail "an install below a lib/ its group may write succeeded"
  fi
  grep -qF "the folder $shared/lib may be written by other users (mode 0775). Mend it with: chmod go-w $shared/lib" \
    "$tmp/install-shared.log" || { cat "$tmp/install-shared.log" >&2; fail "the failed install did not say why"; }
fi
echo "installed toolkit works from $prefix"
