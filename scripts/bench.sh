#!/usr/bin/env bash
# Builds the benchmarks and runs the four line benchmarks against simulated
# lines (exchange, cycle, lines, cached): each prints its table of figures
# beside their limits; at the end comes the summary of every target, with the
# machine the figures came from. A few minutes; nothing else should run
# meanwhile. The whole output is also kept in $VARNEX_BENCH_OUT (default
# build-bench/bench-results.md).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${VARNEX_BENCH_BUILD:-$root/build-bench}"
out="${VARNEX_BENCH_OUT:-$build/bench-results.md}"
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVARNEX_BENCH=ON -DVARNEX_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target varnex_bench_exchange varnex_bench_cycle varnex_bench_lines \
  varnex_bench_cached >/dev/null

cpu="$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2- | sed 's/^ *//')"
[ -n "$cpu" ] || cpu="$(uname -p)"
{
  echo "# Varnex benchmarks"
  echo
  echo "- machine: ${cpu}, $(nproc) CPUs, $(uname -sr), $(${CXX:-c++} --version 2>/dev/null | head -1)"
  echo "- run: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown), Release build"
  echo "- lines: pseudo-terminals paced by the simulator (each byte at its character time, 10 bits a character)"
  echo
} | tee "$out"

targets="$(mktemp)"
trap 'rm -f "$targets"' EXIT
for program in exchange cycle lines cached; do
  "$build/bench/varnex_bench_$program" | tee -a "$out" | {
    # The TARGET lines go to the summary; everything else is shown as it comes.
    while IFS= read -r line; do
      case "$line" in
        TARGET\|*) echo "$line" >>"$targets" ;;
        *) echo "$line" ;;
      esac
    done
  }
  echo
done

{
  echo "## summary: each figure against its target"
  echo
  echo "| figure | measured | target | |"
  echo "|---|---|---|---|"
  sed 's/^TARGET|//; s/|/ | /g; s/^/| /; s/$/ |/' "$targets"
  echo
} | tee -a "$out"
sed -i '/^TARGET|/d' "$out"
echo "(kept in $out)"
