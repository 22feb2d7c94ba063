#!/usr/bin/env bash
# Starts PROGRAM and waits for a window whose name matches TITLE_REGEX; fails if
# the program ends first or the window has not come within the bound.
# A message box at start-up is an error the program met while starting: it fails.
# Usage: wait_window.sh PROGRAM TITLE_REGEX
set -uo pipefail
program="$1"
title="$2"
bound=120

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
  if [ -n "$(xdotool search --onlyvisible --pid "$app" --name '^pellwyn$' 2>/dev/null)" ]; then
    echo "FAIL: $program showed a message box while starting"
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
