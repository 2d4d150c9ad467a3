#!/usr/bin/env bash
# Installs, from Debian's packages, everything the program, its tests and its demo need.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialbus-dev qt6-multimedia-dev libqt6svg6
  qt6-qpa-plugins libgl-dev qt6-translations-l10n
  libsqlcipher-dev sqlcipher libsodium-dev libssl-dev
  # libreoffice-core, not the -nogui core: that one is built without a print system and
  # cannot print at all, not even into a file.
  libreoffice-calc-nogui libreoffice-core libreoffice-dev libreoffice-dev-common
  libxcb1-dev
  # Tests of window stacking and window-manager buttons run under a real window manager.
  openbox
  xvfb xauth socat python3-xlrd sox poppler-utils
  # The independent Modbus peer; its server module also imports the serial-line one, which
  # Debian only recommends.
  python3-pymodbus python3-serial-asyncio
  # The forms' fonts: Liberation Sans and Serif have the metrics of the designs' Arial and
  # Times New Roman, and stand in for their MS Sans Serif.
  fonts-liberation2
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
