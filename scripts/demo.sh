#!/usr/bin/env bash
# Builds the library and the varnex command, then serves a simulated unit of
# every device type on pseudo-terminals and reads each through the library's
# four calls: no hardware needed. Arguments go to `varnex demo` (--json, --all,
# --type NAME, --require-all).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEX_TOOLS=ON >/dev/null
# Everything the install needs (the library, the command, the collector), so
# that `cmake --install build` works after the demo.
cmake --build build -j "$(nproc)"
VARNEX_HOST_DIR="$root" ./build/cli/varnex demo "$@"
