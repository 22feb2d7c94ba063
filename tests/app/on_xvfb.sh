#!/usr/bin/env bash
# Runs a window test on an X display of its own, so that what it reads back from the
# screen are the X server's pixels rather than the offscreen platform's.
# Usage: on_xvfb.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
work="$(mktemp -d /tmp/pellwyn-xvfb.XXXXXX)"
source "$(dirname "$0")/../xvfb.sh"
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb "$work" 1024x768x24
export QT_QPA_PLATFORM=xcb
"$@"
