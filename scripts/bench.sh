#!/usr/bin/env bash
# Builds the benchmarks and runs the four line benchmarks against simulated
# lines (exchange, cycle, lines, cached), then the collector's (serve: one
# `varnex serve` over many paced lines, publishing to a mosquitto broker it
# starts; skipped when mosquitto is not installed) and its UPS-protocol
# listener against upsd with dummy-ups drivers (ups_listener: a note and
# nothing else when nut-server is not installed): each prints its table of
# figures beside their limits; at the end comes the summary of every target,
# with the machine the figures came from. A few minutes; nothing else should
# run meanwhile. The whole output is also kept in $VARNEX_BENCH_OUT (default
# build-bench/bench-results.md).
#
# The serve benchmark runs short here (8 lines of 2 units, 10 s under load,
# about a minute); $VARNEX_BENCH_SERVE_ARGS replaces its arguments, e.g.
# "--lines 32 --units 4 --seconds 20" for the full run of about 4 minutes.
# The listener comparison runs for 1 and 20 UPS units here;
# $VARNEX_BENCH_UPS_ARGS replaces its arguments ("--units 1,20,100" for the full run).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${VARNEX_BENCH_BUILD:-$root/build-bench}"
out="${VARNEX_BENCH_OUT:-$build/bench-results.md}"
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVARNEX_BENCH=ON -DVARNEX_TESTS=OFF >/dev/null
cmake --build "$build" -j "${VARNEX_BENCH_JOBS:-8}" --target varnex_bench_exchange varnex_bench_cycle varnex_bench_lines \
  varnex_bench_cached varnex_bench_wakeups varnex_bench_serve varnex_bench_ups_listener varnex_bench_upsd_listener \
  >/dev/null
read -r -a serve_args <<<"${VARNEX_BENCH_SERVE_ARGS:---lines 8 --units 2 --seconds 10}"
read -r -a ups_args <<<"${VARNEX_BENCH_UPS_ARGS:---units 1,20}"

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
programs=(exchange cycle lines cached wakeups)
if command -v mosquitto >/dev/null; then
  programs+=(serve)
else
  echo "(serve benchmark skipped: mosquitto is not installed)" | tee -a "$out"
fi
programs+=(ups_listener upsd_listener)
for program in "${programs[@]}"; do
  args=()
  if [ "$program" = serve ]; then args=("${serve_args[@]}"); fi
  if [ "$program" = ups_listener ]; then args=("${ups_args[@]}"); fi
  "$build/bench/varnex_bench_$program" "${args[@]}" | tee -a "$out" | {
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
