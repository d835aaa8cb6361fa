#!/usr/bin/env bash
# Installs what is missing, builds the whole toolkit with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v qpdf >/dev/null || need+=(qpdf)
command -v pdftoppm >/dev/null || need+=(poppler-utils)
[ -x /usr/bin/python3 ] || need+=(python3)   # the oracle scripts
# Tools that some tests use and skip without: installed where this script
# may install, never asked for where it may not.
want=()
command -v strace >/dev/null || want+=(strace)  # jobs killed at a chosen system call
# Jobs on vfat and exFAT images mounted through FUSE.
command -v fusefat >/dev/null || want+=(fusefat)
[ -x /usr/sbin/mount.exfat-fuse ] || want+=(exfat-fuse)
[ -x /usr/sbin/mkfs.fat ] || want+=(dosfstools)
[ -x /usr/sbin/mkfs.exfat ] || want+=(exfatprogs)
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
[ -f /usr/include/openssl/evp.h ] || need+=(libssl-dev)
[ -d /usr/include/gtest ] || need+=(libgtest-dev libgmock-dev)
[ -d /usr/include/benchmark ] || need+=(libbenchmark-dev)
[ -f /usr/share/color/icc/sRGB.icc ] || need+=(icc-profiles-free)  # PDF/A output-intent tests
if [ "$(id -u)" = 0 ] && [ $((${#need[@]} + ${#want[@]})) -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" "${want[@]}"
elif [ ${#need[@]} -gt 0 ]; then
  echo "missing packages: ${need[*]}; install them first (or run this script as root):" >&2
  echo "  sudo apt-get install -y ${need[*]}" >&2
  exit 1
elif [ ${#want[@]} -gt 0 ]; then
  echo "note: without ${want[*]} the tests that use them skip themselves"
fi

# The tests' oracle scripts run under the system's Python: a version
# manager's shim ahead of it on PATH costs seconds a call.
if [ -x /usr/bin/python3 ]; then export PATH="/usr/bin:$PATH"; fi

jobs=$(nproc)
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
if [ ! -d ../shared/corpus ]; then
  echo "note: ../shared/corpus is absent; the corpus tests skip themselves"
fi
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset dev -j "$jobs"
