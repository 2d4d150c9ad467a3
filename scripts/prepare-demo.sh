#!/usr/bin/env bash
# Lays out a demo installation: prepare-demo.sh BUILD_DIR TARGET_DIR
# An existing installation is kept (its databases and settings survive a restart of the demo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1; target=$2
mkdir -p "$target/Sistema"
for f in Configuracion.ini Adaptadores.ini; do
  [ -f "$target/Sistema/$f" ] || cp "$root/data/Sistema/$f" "$target/Sistema/$f"
done
[ -f "$target/Sistema/alarma.wav" ] || python3 "$root/data/alarma.py" "$target/Sistema/alarma.wav"
if [ ! -f "$target/Sistema/Usuarios.dat" ]; then
  # Demo users; a real installation is given its own with the same tool.
  echo "admin" | "$build/zevurivov-usuarios" "$target/Sistema/Usuarios.dat" add 0 admin "Administrador"
  echo "turno1" | "$build/zevurivov-usuarios" "$target/Sistema/Usuarios.dat" add 1 operador "Operador de turno"
fi
if [ -x "$build/zevurivov-reporte-plantilla" ] && [ ! -f "$target/Sistema/Reporte.rep" ]; then
  "$build/zevurivov-reporte-plantilla" "$target/Sistema/Reporte.rep" || true
fi
