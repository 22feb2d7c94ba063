#!/usr/bin/env bash
# Runs a window test on an X display of its own, so that what it reads back from the
# screen are the X server's pixels rather than the offscreen platform's.
# Usage: on_xvfb.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
work="$(mktemp -d /tmp/pellwyn-xvfb.XXXXXX)"
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
# Xvfb picks a free display itself and says which: xvfb-run -a races with the servers
# other tests start at the same moment.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
read -r -t 30 number <"$work/display" || { echo "on_xvfb.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
"$@"
