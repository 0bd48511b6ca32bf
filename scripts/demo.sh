#!/usr/bin/env bash
# Builds the library and the varnex command, then reads simulated battery
# monitors through the library's four calls: no hardware needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target varnex_cli
VARNEX_HOST_DIR="$root" ./build/cli/varnex demo "$@"
