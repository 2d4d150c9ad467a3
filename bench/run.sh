#!/usr/bin/env bash
# Runs every benchmark under bench/ and prints one table of their figures, with each target and
# the reference measured in the same run. bench/run.sh [BUILD_DIR]; full output in BUILD_DIR/bench/*.log
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
"$root/scripts/build.sh" "$build" >/dev/null || exit 1
export QT_QPA_PLATFORM=offscreen
tabla=$(mktemp)
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  nombre=$(basename "$b")
  echo "running $nombre ..." >&2
  "$b" > "$build/bench/$nombre.log" 2>&1 || echo "CIFRA|$nombre|FAILED (see $nombre.log)|0||||" >> "$tabla"
  grep '^CIFRA|' "$build/bench/$nombre.log" >> "$tabla"
done
printf '\n%-13s | %-60s | %12s | %-16s | %s\n' benchmark figure value target "reference (same run)"
printf '%s\n' "--------------+--------------------------------------------------------------+--------------+------------------+---------------------"
while IFS='|' read -r _ banco figura valor unidad meta ref; do
  printf '%-13s | %-60s | %8s %-3s | %-16s | %s\n' "$banco" "$figura" "$valor" "$unidad" "$meta" "$ref"
done < "$tabla"
rm -f "$tabla"
