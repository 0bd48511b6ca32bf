#!/usr/bin/env bash
# Installs the built Debian package on this machine, runs what it installed
# (the command, the config check, a short collector over a simulated unit with
# the installed tables), purges it and checks that nothing is left; lintian
# judges the package. Needs root and a machine without varnex installed.
# Usage: tests/install/package_test.sh PACKAGE.deb
set -euo pipefail
deb="$(realpath "$1")"
work="$(mktemp -d)"
sim_pid="" serve_pid=""
cleanup() {
  [ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if dpkg-query -W -f='${Status}' varnex 2>/dev/null | grep -q "install ok"; then dpkg --purge varnex >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# What the package installs, and where.
owned=(/usr/bin/varnex /etc/varnex/serve.yaml /usr/share/varnex/config/upsnxr.ini
       /usr/include/varnex/varnex.h /usr/lib/systemd/system/varnex.service
       /usr/share/doc/varnex/examples/serve.example.yaml /usr/share/doc/varnex/copyright)

echo "lintian:"
lintian_out="$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)"
echo "${lintian_out:-  (nothing to say)}"
if echo "$lintian_out" | grep -q '^[EW]:'; then fail "lintian found errors or warnings"; fi

dpkg -i "$deb" >/dev/null
for f in "${owned[@]}"; do [ -e "$f" ] || fail "$f was not installed"; done
dpkg-query -W -f='${Conffiles}\n' varnex | grep -q "/etc/varnex/serve.yaml" || fail "serve.yaml is not a conffile"
ldconfig -p | grep -q "libvarnex.so.0 " || fail "libvarnex.so.0 is not in the library cache"

types="$(/usr/bin/varnex list --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["types"]))')"
[ "$types" = 23 ] || fail "varnex list shows $types types"
/usr/bin/varnex serve --config /etc/varnex/serve.yaml --check >/dev/null || fail "the installed config does not check"
# As installed the collector polls nothing and ends at once, saying why.
out="$(VARNEX_LOG=stderr /usr/bin/varnex serve --config /etc/varnex/serve.yaml 2>&1)" || fail "serve of the installed config failed: $out"
echo "$out" | grep -q "names no lines" || fail "serve said: $out"

# A short serve of a simulated unit, with the installed tables.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir -p "$work/com"
/usr/bin/varnex sim --type upsnxr.ini --port 5 --com-dir "$work/com" --address 1 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/com/com5" ] && break; sleep 0.1; done
[ -e "$work/com/com5" ] || fail "the simulator made no port: $(cat "$work/sim.log")"
cat >"$work/serve.yaml" <<YAML
site: pkgtest
lines:
  - name: ups
    port: $work/com/com5
    table: upsnxr.ini
    addresses: 1
    every: 1s
metrics:
  listen: 127.0.0.1:$port
YAML
VARNEX_LOG=stderr /usr/bin/varnex serve --config "$work/serve.yaml" >"$work/serve.log" 2>&1 &
serve_pid=$!
online=""
for _ in $(seq 300); do
  if curl -fsS "http://127.0.0.1:$port/api/units" 2>/dev/null | grep -Eq '"online": *true'; then online=yes; break; fi
  kill -0 "$serve_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$online" ] || fail "the simulated unit never came online: $(cat "$work/serve.log")"
curl -fsS "http://127.0.0.1:$port/metrics" | grep -q '^varnex_unit_up{.*} 1$' || fail "/metrics shows no unit up"
kill "$serve_pid"; wait "$serve_pid" || fail "serve did not end well on SIGTERM"; serve_pid=""
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=""

dpkg --purge varnex >/dev/null
for f in "${owned[@]}" /etc/varnex /usr/share/varnex /usr/share/doc/varnex /usr/include/varnex; do
  [ ! -e "$f" ] || fail "$f is left after the purge"
done
left="$(find /usr/lib /etc -name 'libvarnex*' -o -name 'varnex.service' -o -name 'varnex.pc' 2>/dev/null)"
[ -z "$left" ] || fail "left after the purge: $left"
echo "package test: installed, ran and purged $(basename "$deb") ($(stat -c %s "$deb") bytes); nothing left"
