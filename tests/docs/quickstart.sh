#!/usr/bin/env bash
# Runs the README's first screen and quick start as written, so that the
# front page cannot drift from what the programs do.
#   quickstart.sh <source folder> <build folder>
#
# The first screen's block after <!-- firstscreen: run --> is run in a
# folder with small a.pdf, b.pdf and book.pdf, after its block after
# <!-- firstscreen: setup --> with this build's folders in place of
# $PWD/build/dev and $PWD/build/demo/registration.
#
# In README.md a fenced block after a line
#   <!-- quickstart: setup -->   is run with the demo's folder (build/demo/)
#                                and the user's folder (~/pdf-try) replaced by
#                                scratch folders;
#   <!-- quickstart: run -->     is run as it stands, in the user's folder, with
#                                the build's programs first on PATH;
#   <!-- quickstart: prints -->  is what the run block before it prints, with
#                                that folder shown as /home/you/pdf-try (times
#                                may differ).
# The samples are made by the demo programs, as tools/demo.sh makes them.
# Then the files the commands wrote are checked, and every option the usage
# screens list must be named in the README.
set -euo pipefail
src=$1 build=$2
system_path=$PATH
readme=$src/README.md
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tmp=$(cd "$tmp" && pwd -P)
fail() { echo "FAIL: $*" >&2; exit 1; }

# The samples, where tools/demo.sh leaves them in build/demo/.
grep -q '^out=build/demo$' "$src/tools/demo.sh" || fail "tools/demo.sh no longer writes to build/demo/"
demo=$tmp/demo
"$build/merge/junctor_demo" "$build/merge/libjunctor.so" "$demo" >"$tmp/samples.log" 2>&1 &&
  "$build/split/partiva_demo" "$build/split/libpartiva.so" "$demo/split" >>"$tmp/samples.log" 2>&1 ||
  { cat "$tmp/samples.log" >&2; fail "the demo programs made no samples"; }

# The info library, registered where the quick start's host looks.
export QAUTO_REGISTRATION_DIR=$tmp/registration
mkdir -p "$QAUTO_REGISTRATION_DIR"
"$build/tools/install/qauto_register" "$build/info/libscrutar.so" || fail "registering libscrutar.so"
export PATH="$build/cli:$build/tools/install:$PATH"

# The blocks marked "<!-- mark: kind -->", one file each, named in README order.
extract() {
  mkdir -p "$2"
  awk -v dir="$2" -v mark="$1" '
    $1 == "<!--" && $2 == mark ":" && $4 == "-->" && NF == 4 { kind = $3; want = 1; next }
    want && /^```/ { n++; file = sprintf("%s/%02d.%s", dir, n, kind); inside = 1; want = 0; printf "" > file; next }
    inside && /^```$/ { inside = 0; close(file); next }
    inside { print > file }
  ' "$readme"
}

# The first screen.
first=$tmp/first
extract firstscreen "$first.blocks"
[ -f "$first.blocks/01.setup" ] && [ -f "$first.blocks/02.run" ] ||
  fail "README.md's first screen has no setup block followed by a block marked to run"
grep -q '\$PWD/build/dev/cli' "$first.blocks/01.setup" && grep -q '\$PWD/build/demo/registration' "$first.blocks/01.setup" ||
  fail "the first screen's setup no longer puts build/dev/cli on PATH and build/demo/registration in QAUTO_REGISTRATION_DIR"
sed -e "s#\$PWD/build/dev#$build#g" -e "s#\$PWD/build/demo/registration#$QAUTO_REGISTRATION_DIR#g" \
  "$first.blocks/01.setup" >"$first.setup.sh"
mkdir -p "$first"
cp "$demo/chapter-a.pdf" "$first/a.pdf"
cp "$demo/chapter-c.pdf" "$first/b.pdf"
junctorline "$demo/split/handbook.pdf+$demo/split/handbook.pdf" "$first/book.pdf" >"$tmp/book.log" 2>&1 ||
  { cat "$tmp/book.log" >&2; fail "book.pdf was not made"; }
(cd "$first" && PATH=$system_path && . "$first.setup.sh" && bash -e "$first.blocks/02.run") >"$first.out" 2>&1 ||
  fail "the first screen's lines failed:
$(cat "$first.blocks/02.run")
--- they printed:
$(cat "$first.out")"
grep -qx 'openPDF=0' "$first.out" && grep -qx 'PageCount=6' "$first.out" ||
  fail "the first screen's inspection printed:
$(cat "$first.out")"
for part in "out.pdf 6" "parts/book-1.pdf 10" "parts/book-2.pdf 8"; do
  set -- $part
  [ -f "$first/$1" ] || fail "the first screen wrote no $1"
  [ "$(qpdf --show-npages "$first/$1")" = "$2" ] || fail "the first screen's $1 has $(qpdf --show-npages "$first/$1") pages, not $2"
done
[ "$(ls "$first/parts" | wc -l)" = 2 ] || fail "the first screen's parts/ holds $(ls "$first/parts")"

# The quick start.
blocks=$tmp/blocks
extract quickstart "$blocks"
ls "$blocks"/*.run >/dev/null 2>&1 || fail "README.md has no quick-start block marked to run"

user=$tmp/pdf-try
normalize() {
  sed -E -e "s#$user#/home/you/pdf-try#g" -e 's/[0-9]+ msec/N msec/g' -e 's/\(msec\) [0-9]+/(msec) N/g' \
    -e 's/[[:space:]]+$//' "$1"
}
last=
for block in "$blocks"/*; do
  case $block in
    *.setup)
      sed -e "s#build/demo/#$demo/#g" -e "s#~/pdf-try#$user#g" "$block" >"$block.sh"
      (cd "$src" && bash -e "$block.sh") || fail "setup block $(basename "$block") failed:
$(cat "$block")"
      ;;
    *.run)
      [ -d "$user" ] || fail "no setup block made ~/pdf-try before $(basename "$block")"
      (cd "$user" && bash -e "$block") >"$block.out" 2>&1 ||
        fail "$(basename "$block") failed:
$(cat "$block")
--- it printed:
$(cat "$block.out")"
      last=$block
      ;;
    *.prints)
      [ -n "$last" ] || fail "$(basename "$block") follows no run block"
      if ! diff -u <(normalize "$block") <(normalize "$last.out") >"$block.diff"; then
        fail "the README shows other output than the programs print (- README, + programs):
$(cat "$block.diff")"
      fi
      ;;
  esac
done

# What the commands wrote.
pages() {
  [ -f "$user/$1" ] || fail "$1 was not written"
  qpdf --check "$user/$1" >/dev/null 2>&1 || fail "$1 does not pass qpdf --check"
  [ "$(qpdf --show-npages "$user/$1")" = "$2" ] || fail "$1 has $(qpdf --show-npages "$user/$1") pages, not $2"
}
pages merged.pdf 5
pages parts/handbook-1.pdf 4
pages parts/handbook-2.pdf 4
pages parts/handbook-3.pdf 1
pages chapters/Introduction.pdf 2
pages chapters/Installation.pdf 3
pages chapters/Reference.pdf 4
[ "$(ls "$user/parts" | wc -l)" = 3 ] || fail "parts/ holds $(ls "$user/parts")"
[ "$(ls "$user/chapters" | wc -l)" = 3 ] || fail "chapters/ holds $(ls "$user/chapters")"

# Every option of the usage screens is named in the README.
for program in junctorline partivaline; do
  "$program" -h >"$tmp/$program.usage" 2>&1 || fail "$program -h failed"
  for option in $(grep -oE '^  -[a-z][a-z0-9]*' "$tmp/$program.usage"); do
    grep -qE -- "\`$option[\` ]" "$readme" || fail "$program's usage screen lists $option, which README.md does not name"
  done
done
echo "the README's first screen and quick start run as written"
