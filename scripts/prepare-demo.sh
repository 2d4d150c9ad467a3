#!/usr/bin/env bash
# Lays out a demo installation: prepare-demo.sh BUILD_DIR TARGET_DIR (kept when it exists).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1; target=$2
if [ ! -f "$target/Sistema/Configuracion.ini" ]; then
  mkdir -p "$target/Sistema"
  cp -r "$root/data/Sistema/." "$target/Sistema/"
fi
