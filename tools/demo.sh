#!/usr/bin/env bash
# Merges sample PDFs through the merge automation object "Junctor.Quorel",
# inspects the result through the info object "Scrutar.Quorel" and splits a
# sample PDF through the split automation object "Partiva.Quorel".
# Reuses the test build (build/dev, made by tools/test.sh) when it exists,
# otherwise makes the release build. The output goes to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
# The demo's folders and files get their modes whatever the caller's umask:
# a registration or a library others could change is refused by the hosts.
umask 022

jobs=$(nproc)
if [ -f build/dev/CMakeCache.txt ]; then
  build=build/dev
else
  build=build/release
  cmake --preset release >/dev/null
fi
cmake --build "$build" -j "$jobs" --target junctor junctor_demo junctorline scrutar scrutar_demo partiva partiva_demo partivaline >/dev/null

out=build/demo
rm -rf "$out"
mkdir -p "$out"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "$build/merge/junctor_demo" "$build/merge/libjunctor.so" "$out"

# The same kind of job from the console program, with a page list, a title
# and object streams; it runs in the output folder, so names are relative.
echo
echo "junctorline:"
(cd "$out" && ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "../../$build/cli/junctorline" \
  "chapter-c.pdf(4,1)+chapter-a.pdf" merged-cli.pdf -title "Merged on the command line" -cos -createnew)

# A sample handbook with three chapters, split every 2 pages and by its
# bookmarks (parts named after the chapters, links between them fixed).
echo
echo "Partiva.Quorel:"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "$build/split/partiva_demo" "$build/split/libpartiva.so" "$out/split"

# The same handbook with the console program: parts of 3 pages, and one
# chapter by its bookmark title; names are relative to the output folder.
echo
echo "partivaline:"
mkdir -p "$out/split/cli"
(cd "$out/split" && ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "../../../$build/cli/partivaline" \
  handbook.pdf cli/ -p 3 && ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "../../../$build/cli/partivaline" \
  handbook.pdf cli/ "-b:Installation=chapter.pdf" -bn)

echo
echo "Inputs and outputs are in $out/:"
ls -l "$out"/*.pdf
if command -v qpdf >/dev/null; then
  echo
  echo "qpdf --check $out/merged.pdf:"
  qpdf --check "$out/merged.pdf" | tail -n 2
  echo "qpdf --check $out/merged-cli.pdf:"
  qpdf --check "$out/merged-cli.pdf" | tail -n 2
  echo "qpdf --check $out/split/by-bookmarks/Installation.pdf:"
  qpdf --check "$out/split/by-bookmarks/Installation.pdf" | tail -n 2
fi

# What the merge wrote, as the info library reads it.
echo
echo "scrutar_demo:"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "$build/info/scrutar_demo" "$build/info/libscrutar.so" "$out"
echo
echo "Split parts: $out/split/every-2-pages/, $out/split/by-bookmarks/ and $out/split/cli/ (input: $out/split/handbook.pdf)."
