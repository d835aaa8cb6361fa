#!/bin/sh
# How qauto_host reads its words, on the info object of the build tree: an
# empty word among a method's arguments is an empty text, not the end of the
# arguments, and an empty word where a command is due is skipped; a word
# holding "=" ends the arguments only when what stands before it is a member
# name of the object. A value is put as the text typed where the member takes
# text, and as a Boolean or an integer only where it takes one (on the merge
# object).
#   host_words_test.sh <qauto_register> <qauto_host> <libscrutar.so> <fixture pdf> <libjunctor.so>
set -eu
register=$1 host=$2 library=$3 fixture=$4 merge_library=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export QAUTO_REGISTRATION_DIR=$tmp/registration
mkdir -p "$QAUTO_REGISTRATION_DIR"
"$register" "$library" || fail "registering $library"
cd "$tmp"
qpdf --empty --pages "$fixture" "$fixture" -- plain.pdf
# Opens with the user password " ", which is also what openPDF takes when it
# is given no password: only a password really passed as "" is refused.
qpdf --encrypt " " owner 256 -- plain.pdf space.pdf

# Runs the host with the words given; compares what it printed and its status.
expect() {
  want_status=$1 want_out=$2
  shift 2
  status=0
  "$host" Scrutar.Quorel "$@" >out.txt 2>err.txt || status=$?
  got=$(cat out.txt)
  [ "$status" = "$want_status" ] && [ "$got" = "$want_out" ] ||
    fail "qauto_host Scrutar.Quorel $* printed
$got
$(cat err.txt)
(status $status), not
$want_out
(status $want_status)"
}

nl='
'
# An empty password is passed as one: 22, the user password is needed.
expect 1 "openPDF=22" '!openPDF' space.pdf ''
expect 0 "openPDF=0${nl}PageCount=4" '!openPDF' space.pdf ' ' '?PageCount'
# An empty first argument: the file name is empty (1: no such file), and the
# words after it are still arguments rather than commands of their own.
expect 1 "openPDF=1" '!openPDF' '' plain.pdf
# The arguments end at the next command, after empty words too.
expect 0 "openPDF=0${nl}PageCount=4" '!openPDF' plain.pdf '' '?PageCount'
# Where a command is due, an empty word is skipped.
expect 0 "openPDF=0${nl}PageCount=4" '' '!openPDF' plain.pdf '?PageCount' ''
# A file name and a password holding "=" reach openPDF.
cp plain.pdf 'enc-R2,V1,O=master.pdf'
expect 0 "openPDF=0${nl}PageCount=4" '!openPDF' 'enc-R2,V1,O=master.pdf' '?PageCount'
qpdf --encrypt "a=b" owner 256 -- plain.pdf equals.pdf
expect 0 "openPDF=0${nl}PageCount=4" '!openPDF' equals.pdf 'a=b' '?PageCount'
expect 1 "openPDF=22" '!openPDF' equals.pdf 'a=c'
# Nothing before "=" is no member name either: a password of an open file.
expect 0 "openPDF=0" '!openPDF' plain.pdf '=b'
# A member name before "=", in any letter case, is a setting: it ends the
# arguments (and fails here, the member being read only).
expect 1 "openPDF=0" '!openPDF' plain.pdf 'pagecount=3'

# Typed values on the merge object: text stays the text typed.
"$register" "$merge_library" || fail "registering $merge_library"
expect_merge() {
  want=$1
  shift
  got=$("$host" Junctor.Quorel "$@" 2>&1) || fail "qauto_host Junctor.Quorel $* failed: $got"
  [ "$got" = "$want" ] || fail "qauto_host Junctor.Quorel $* printed
$got
not
$want"
}
expect_merge "PDFUserPassword=0123" PDFUserPassword=0123 '?PDFUserPassword'
expect_merge "documentTitle=007${nl}documentAuthor=true" documentTitle=007 documentAuthor=true \
  '?documentTitle' '?documentAuthor'
expect_merge "documentSubject=123456789012" documentSubject=123456789012 '?documentSubject'
expect_merge "openAtPage=123${nl}Linearize=true${nl}fitWindow=true${nl}hideToolbar=false" \
  openAtPage=0123 Linearize=true fitWindow=1 hideToolbar=false '?openAtPage' '?Linearize' '?fitWindow' '?hideToolbar'
status=0
"$host" Junctor.Quorel openAtPage=x >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "an integer member took the text x (status $status)"
echo "qauto_host reads empty words, and words holding \"=\" that set no member, as arguments"
