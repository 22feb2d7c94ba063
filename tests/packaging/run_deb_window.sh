#!/usr/bin/env bash
# Unpacks the package into a clean folder and starts its program on a virtual X
# display: the window must come up under its full title.
# Usage: run_deb_window.sh DEB_DIR
set -euo pipefail
deb="$(ls "$1"/pellwyn_*.deb)"
work="$(mktemp -d /tmp/pellwyn-run.XXXXXX)"
source "$(dirname "$0")/../xvfb.sh"
trap 'stop_xvfb; rm -rf "$work"' EXIT
dpkg -x "$deb" "$work/root"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# The program must not read or write the tester's own settings.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
unset QT_QPA_PLATFORM
# As a newcomer starts it: the recorder list holds the default image file, in the
# temporary home above.
unset PELLWYN_IMAGE_RECORDERS
start_xvfb "$work" 1280x1024x24
# A session bus of its own with the program's accessibility on: a message box it shows
# while starting is read back and printed.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
dbus-run-session -- "$(dirname "$0")/wait_window.sh" "$work/root/usr/bin/pellwyn" \
  '^Pellwyn CD/DVD version 1\.0 beta 1$'
