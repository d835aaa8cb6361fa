#!/usr/bin/env bash
# Installs what is missing, then builds the whole toolkit twice and runs every
# test on each build: optimised as shipped (the release-tests preset), which
# sees what the sanitizers' allocator hides (addresses soon handed out again,
# alignment), and with AddressSanitizer and UndefinedBehaviorSanitizer (dev).
#   tools/test.sh           both builds
#   tools/test.sh dev       the sanitizer build alone
#   tools/test.sh release   the optimised build alone
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-all}" in
  all) builds=(release-tests dev) ;;
  dev) builds=(dev) ;;
  release | release-tests) builds=(release-tests) ;;
  *) echo "usage: $0 [dev|release]   (no argument: both builds)" >&2; exit 2 ;;
esac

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
if [ ! -d ../shared/corpus ]; then
  echo "note: ../shared/corpus is absent; the corpus tests skip themselves"
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Each phase is logged with the seconds since the start, for the split of
# the time between the builds and the tests.
phase() { echo "== $* (at ${SECONDS}s)"; }
failed=()
run_tests() {
  phase "tests: $1"
  ctest --preset "$1" -j "$jobs" || failed+=("$1")
  phase "tests: $1 ended"
}

for preset in "${builds[@]}"; do
  cmake --preset "$preset" >/dev/null
done
phase "build: ${builds[0]}"
cmake --build --preset "${builds[0]}" -j "$jobs"
if [ ${#builds[@]} -eq 1 ]; then
  run_tests "${builds[0]}"
else
  # The second build compiles beside the first build's tests at the lowest
  # priority, so it takes the processor time those tests leave idle and
  # holds them up little; its log follows theirs.
  log=build/${builds[1]}/build.log
  nice -n 19 cmake --build --preset "${builds[1]}" -j "$jobs" >"$log" 2>&1 &
  second=$!
  trap 'kill "$second" 2>/dev/null' INT TERM
  run_tests "${builds[0]}"
  phase "build: ${builds[1]} (begun beside the tests above)"
  status=0
  wait "$second" || status=$?
  trap - INT TERM
  cat "$log"
  if [ "$status" -ne 0 ]; then
    failed+=("the build ${builds[1]}")
  else
    # The first run's times let ctest start the longest tests first.
    mkdir -p "build/${builds[1]}/Testing/Temporary"
    cp -f "build/${builds[0]}/Testing/Temporary/CTestCostData.txt" "build/${builds[1]}/Testing/Temporary/" 2>/dev/null || true
    run_tests "${builds[1]}"
  fi
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
