#!/usr/bin/env bash
# Builds one configuration: scripts/build.sh BUILD_DIR [sanitize]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
san=OFF; [ "${2:-}" = "sanitize" ] && san=ON
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEV_SANITIZE=$san >/dev/null
cmake --build "$dir" -j "$(nproc)"
