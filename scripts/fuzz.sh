#!/usr/bin/env bash
# A short run of every fuzz target with AddressSanitizer and
# UndefinedBehaviorSanitizer: scripts/fuzz.sh [seconds per target, default 20].
# Needs clang with libFuzzer; without it, says so and succeeds. Each target
# starts from its seeds in fuzz/corpus/<name> (left as they are: new inputs go
# to a scratch folder); a crash leaves its input in build-fuzz/crashes/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${1:-20}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found; skipped"
  exit 0
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNEX_FUZZ=ON -DVARNEX_TESTS=OFF -DVARNEX_TOOLS=OFF >/dev/null
cmake --build build-fuzz -j "${VARNEX_JOBS:-8}"

targets=()
for path in build-fuzz/fuzz/fuzz_*; do
  name="$(basename "$path")"
  [[ -x "$path" && "$name" != fuzz_replay_* ]] || continue
  targets+=("${name#fuzz_}")
done
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "fuzz: no libFuzzer targets were built (is libFuzzer installed?); skipped"
  exit 0
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p build-fuzz/crashes
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
for name in "${targets[@]}"; do
  mkdir -p "$scratch/$name"
  seeds=()
  [[ -d "fuzz/corpus/$name" ]] && seeds=("fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  if ! "build-fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
      -artifact_prefix="build-fuzz/crashes/$name-" -print_final_stats=1 \
      "$scratch/$name" "${seeds[@]}" >"$scratch/$name.log" 2>&1; then
    tail -n 60 "$scratch/$name.log"
    echo "fuzz: $name FAILED"
    failed=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$scratch/$name.log" | tail -n 2 || true
  fi
done
exit "$failed"
