#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end tests and the Windows
# library under Wine, then the same tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the unit tests (the threads, races and
# guards among them) under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"

jobs="$(nproc)"
# Many tests wait on a simulated line rather than compute: they run side by
# side beyond the core count.
test_jobs=$(( jobs < 8 ? 8 : jobs ))

# The unit tests of a sanitizer build run as a few processes that share the
# tests out (a process per test would spend most of the time starting the
# sanitizer runtime). Arguments: build folder, then a gtest filter.
run_unit_shards() {
  local dir="$1" filter="$2" shards="$test_jobs" failed=0
  local logs
  logs="$(mktemp -d)"
  for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$i" \
      "$dir/tests/unit_tests" --gtest_filter="$filter" >"$logs/$i.log" 2>&1 &
  done
  for ((i = 0; i < shards; i++)); do
    if ! wait -n; then failed=1; fi
  done
  local passed=0 count
  for ((i = 0; i < shards; i++)); do
    count="$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$logs/$i.log")"
    passed=$(( passed + ${count:-0} ))
    if grep -q '^\[  FAILED  \]\|ERROR: .*Sanitizer\|WARNING: ThreadSanitizer' "$logs/$i.log"; then
      failed=1
      cat "$logs/$i.log"
    fi
  done
  rm -rf "$logs"
  echo "unit tests in $dir: $passed passed in $shards shards"
  return "$failed"
}

# The test builds are optimized a little and carry line tables only: enough
# for the tests' timing and the sanitizers' reports, and far quicker to build
# on a small machine than full optimization with full debug information.
quick_flags="-O1 -g1"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEX_TESTS=ON -DVARNEX_WINE_TESTS=ON -DVARNEX_BENCH=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$quick_flags -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$quick_flags -DNDEBUG"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$test_jobs"

# The Debian package: built, judged by lintian, installed, run and purged.
# It changes the machine's own folders, so it runs only as root and only where
# no varnex package is installed already.
if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' varnex 2>/dev/null | grep -q "install ok"; then
  "$root/scripts/package.sh" >/dev/null
  "$root/tests/install/package_test.sh" "$root"/build-package/varnex_*.deb
else
  echo "package test skipped: it needs root and a machine where no varnex package is installed"
fi

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNEX_TESTS=ON -DVARNEX_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
run_unit_shards build-asan '*'
ctest --test-dir build-asan --output-on-failure -j "$test_jobs" -LE unit
unset ASAN_OPTIONS UBSAN_OPTIONS

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNEX_TESTS=ON -DVARNEX_TOOLS=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j "$jobs" --target unit_tests upsd_tests
# On a small machine the thread-safety run keeps to the tests that run
# threads against one driver, instance table, port or cache.
tsan_filter='*'
if [ "$jobs" -le 4 ]; then
  tsan_filter='*Thread*:*Race*:*Instances*:*Guard*:*Busy*:*Concurren*:*Reconnect*:*Echo*:*Cache*'
fi
TSAN_OPTIONS=halt_on_error=1 run_unit_shards build-tsan "$tsan_filter"
# The UPS-protocol listener serves its clients from several threads.
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/upsd_tests --gtest_brief=1
