#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo installation and starts the program on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
demo="$root/demo"
"$root/scripts/prepare-demo.sh" "$root/build" "$demo"
export ZEVURIVOV_HOME="$demo"
exec "$root/build/zevurivov"
