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

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEX_WINE_TESTS=ON -DVARNEX_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$test_jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNEX_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNEX_TOOLS=ON \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j "$jobs" --target unit_tests
# On a small machine the thread-safety run keeps to the tests that run
# threads against one driver, instance table, port or cache.
tsan_filter=()
if [ "$jobs" -le 4 ]; then
  tsan_filter=(-R 'Thread|Race|Instances|Guard|Busy|Concurren|Reconnect|Echo|Cache')
fi
ctest --test-dir build-tsan --output-on-failure -j "$test_jobs" -L unit "${tsan_filter[@]}"
