#!/usr/bin/env bash
# Installs the Debian packages Pellwyn builds, runs and tests with; only what is missing.
set -euo pipefail
pkgs=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-multimedia-dev libgl-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  libburn-dev libisofs-dev libisoburn-dev libssl-dev
  strace
  xorriso genisoimage python3 python3-pycdlib
  p7zip-full udftools udfclient libudfread-dev
  xvfb xauth xdotool imagemagick fonts-liberation2 openbox x11-utils
  debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream librsvg2-bin
  dbus python3-dbus python3-gi
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
