#!/usr/bin/env bash
# Installs what is missing, builds both configurations (plain and sanitized) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/scripts/build.sh" "$root/build"
"$root/scripts/build.sh" "$root/build-san" sanitize
status=0
(cd "$root/build" && ctest --output-on-failure -j "$(nproc)") || status=1
(cd "$root/build-san" && ctest --output-on-failure -j "$(nproc)") || status=1
exit $status
