#!/usr/bin/env bash
# Runs a window test where a screen reader would meet the window: on an X display of its
# own, with a private session bus that starts the desktop's accessibility bus, so that
# Qt's bridge turns accessibility on (the offscreen platform has none: no accessibility
# event reaches anyone there). A missing tool skips the entry (77), never passes it.
# Usage: on_a11y_bus.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
for tool in Xvfb dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null || { echo "on_a11y_bus.sh: no $tool here" >&2; exit 77; }
done
work="$(mktemp -d /tmp/pellwyn-a11y.XXXXXX)"
source "$(dirname "$0")/../xvfb.sh"
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb "$work" 1024x768x24
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# shellcheck disable=SC2016
dbus-run-session -- bash -c '
  if ! dbus-send --session --print-reply --reply-timeout=10000 --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress >/dev/null; then
    echo "on_a11y_bus.sh: no accessibility bus (at-spi2-core)" >&2
    exit 77
  fi
  "$@"' on_a11y_bus "$@"
