#!/usr/bin/env bash
# Starts PROGRAM and waits for a window whose name matches TITLE_REGEX; fails if
# the program ends first or the window has not come within the bound.
# A message box at start-up is an error the program met while starting: it fails,
# saying what the box says (over AT-SPI, where the program has a session bus).
# Usage: wait_window.sh PROGRAM TITLE_REGEX
set -uo pipefail
program="$1"
title="$2"
bound=120

# What the program's message boxes say, read over AT-SPI: run it on a session bus of its
# own with its accessibility on (run_deb_window.sh does).
box_text() {
  /usr/bin/python3 "$(dirname "$0")/message_boxes.py" "$app" 2>&1
}

# The accessibility bus up before the program looks for it.
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-send --session --print-reply --reply-timeout=10000 --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null 2>&1 || echo "no accessibility bus: a message box cannot be read"
fi
"$program" &
app=$!
start=$SECONDS
while kill -0 "$app" 2>/dev/null; do
  ids="$(xdotool search --onlyvisible --name "$title" 2>/dev/null)"
  if [ -n "$ids" ]; then
    echo "window $ids: $(xdotool getwindowname "${ids%%$'\n'*}")"
    kill "$app"
    wait "$app" 2>/dev/null
    exit 0
  fi
  box="$(xdotool search --onlyvisible --pid "$app" --name '^pellwyn$' 2>/dev/null)"
  if [ -n "$box" ]; then
    echo "FAIL: $program showed a message box while starting:"
    box_text | sed 's/^/  /'
    kill "$app"
    wait "$app" 2>/dev/null
    exit 1
  fi
  if ((SECONDS - start > bound)); then
    echo "FAIL: no window named '$title' within ${bound}s"
    kill "$app"
    wait "$app" 2>/dev/null
    exit 1
  fi
  sleep 0.5
done
wait "$app"
echo "FAIL: $program ended (status $?) before a window named '$title' appeared"
exit 1
