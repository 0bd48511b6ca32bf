#!/usr/bin/env bash
# The collector's soak against a broker that goes away: `varnex serve` polls
# simulated lines and publishes to a mosquitto that is stopped every PERIOD
# seconds for OUTAGE seconds, for DURATION seconds in all. Every few seconds
# it samples the collector's resident memory and open descriptors; after each
# return of the broker it reads the retained picture and checks that every
# unit's state and availability are there and that the states are current
# (their time within a few poll periods of now), not ones of the outage.
#
#   bench/soak/broker_outages.sh [--duration 3600] [--period 180] [--outage 30] [--lines 8]
#
# Needs a build of the command (build/cli/varnex, or VARNEX=path), mosquitto,
# mosquitto_sub and python3. Prints a CSV of the samples to SAMPLES (default
# soak-samples.csv in the work folder) and a summary at the end; exit 1 when a
# return found the picture wrong or the collector ended.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
varnex="${VARNEX:-$root/build/cli/varnex}"
duration=3600 period=180 outage=30 lines=8
while [ $# -gt 0 ]; do
  case "$1" in
    --duration) duration="$2"; shift 2 ;;
    --period) period="$2"; shift 2 ;;
    --outage) outage="$2"; shift 2 ;;
    --lines) lines="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
work="$(mktemp -d)"
samples="${SAMPLES:-$work/soak-samples.csv}"
pids=()
broker_pid=""
cleanup() {
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
broker_port="$(free_port)"
metrics_port="$(free_port)"
cat >"$work/mosquitto.conf" <<EOF
listener $broker_port 127.0.0.1
allow_anonymous true
persistence false
EOF
start_broker() {
  mosquitto -c "$work/mosquitto.conf" >>"$work/mosquitto.log" 2>&1 &
  broker_pid=$!
}

# The lines: two units each, of a few types, on simulated terminals.
types=(upsnxr.ini ul33.ini daikin.ini batteryadu.ini)
mkdir -p "$work/com"
{
  echo "site: soak"
  echo "collector: a"
  echo "host: $root"
  echo "lines:"
} >"$work/serve.yaml"
for ((i = 0; i < lines; i++)); do
  type="${types[$((i % ${#types[@]}))]}"
  port=$((10 + i))
  "$varnex" sim --type "$type" --port "$port" --com-dir "$work/com" --address 1-2 >"$work/sim$i.log" 2>&1 &
  pids+=($!)
  cat >>"$work/serve.yaml" <<EOF
  - name: line$i
    port: $work/com/com$port
    table: $type
    addresses: 1-2
    every: 2s
EOF
done
cat >>"$work/serve.yaml" <<EOF
mqtt:
  host: 127.0.0.1
  port: $broker_port
  keepalive: 5s
metrics:
  listen: 127.0.0.1:$metrics_port
EOF
for ((i = 0; i < lines; i++)); do
  for _ in $(seq 100); do [ -e "$work/com/com$((10 + i))" ] && break; sleep 0.1; done
done
start_broker
sleep 1
VARNEX_LOG=stderr "$varnex" serve --config "$work/serve.yaml" >"$work/serve.log" 2>&1 &
serve=$!
pids+=("$serve")
units=$((lines * 2))

sample() {
  local rss fds
  rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$serve/status")"
  fds="$(ls "/proc/$serve/fd" | wc -l)"
  echo "$(( $(date +%s) - start )),$rss,$fds" >>"$samples"
}

# The retained picture right after a return: each unit's state (current) and availability.
check_picture() {
  local out
  out="$(timeout 10 mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t 'varnex/soak/#' -v -W 3 2>/dev/null || true)"
  python3 - "$units" <<PY
import calendar, json, sys, time
units = int(sys.argv[1])
states, avail = {}, {}
for line in """$out""".splitlines():
    topic, _, payload = line.partition(" ")
    if topic.endswith("/state"):
        states[topic] = payload
    elif topic.endswith("/availability"):
        avail[topic] = payload
stale = []
for topic, payload in states.items():
    try:
        t = json.loads(payload).get("time")
    except ValueError:
        stale.append(topic); continue
    if not t:
        stale.append(topic); continue
    age = time.time() - calendar.timegm(time.strptime(t[:19], "%Y-%m-%dT%H:%M:%S"))
    if abs(age) > 30:
        stale.append(topic)
ok = len(states) == units and len(avail) == units and not stale
print("picture: %d states, %d availabilities, %d not current: %s" % (len(states), len(avail), len(stale), "ok" if ok else "WRONG"))
sys.exit(0 if ok else 1)
PY
}

echo "seconds,rss_kb,fds" >"$samples"
start="$(date +%s)"
sleep 10
sample
first_rss="$(tail -1 "$samples" | cut -d, -f2)"
first_fds="$(tail -1 "$samples" | cut -d, -f3)"
bad=0
returns=0
next_outage=$((start + period))
while [ $(( $(date +%s) - start )) -lt "$duration" ]; do
  kill -0 "$serve" 2>/dev/null || { echo "the collector ended: $(tail -5 "$work/serve.log")"; exit 1; }
  if [ "$(date +%s)" -ge "$next_outage" ]; then
    kill "$broker_pid"; wait "$broker_pid" 2>/dev/null || true
    for _ in $(seq "$((outage / 5))"); do sleep 5; sample; done
    start_broker
    sleep 8  # the collector's back-off is at most 30 s; its first retry comes within the outage's end
    returns=$((returns + 1))
    check_picture || bad=$((bad + 1))
    next_outage=$(( $(date +%s) + period ))
  fi
  sleep 5
  sample
done
last_rss="$(tail -1 "$samples" | cut -d, -f2)"
last_fds="$(tail -1 "$samples" | cut -d, -f3)"
max_rss="$(tail -n +2 "$samples" | cut -d, -f2 | sort -n | tail -1)"
echo "soak: ${duration} s, $lines lines of 2 units, broker away ${outage} s every ${period} s, $returns returns, $bad wrong pictures"
echo "soak: RSS ${first_rss} kB at start, ${last_rss} kB at the end (most ${max_rss} kB); fds ${first_fds} at start, ${last_fds} at the end"
echo "soak: samples in $samples"
[ "$bad" -eq 0 ]
