#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo installation in demo/, starts the PLC
# simulator on 127.0.0.1:1502 with slowly moving values, and starts the program on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
demo="$root/demo"
"$root/scripts/prepare-demo.sh" "$root/build" "$demo"
"$root/build/tools/plcsim/zevurivov-plcsim" --host 127.0.0.1 --port 1502 --config "$root/data/plcsim-demo.txt" --mover &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
export ZEVURIVOV_HOME="$demo"
"$root/build/zevurivov"
