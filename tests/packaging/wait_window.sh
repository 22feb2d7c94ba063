#!/usr/bin/env bash
# Starts PROGRAM and waits for a window whose name matches TITLE_REGEX; fails if
# the program ends first or the window has not come within the bound.
# A message box the program shows while it starts (on this machine: no recorder
# can be looked for) is modal and comes before the window, so it is answered.
# Usage: wait_window.sh PROGRAM TITLE_REGEX
set -uo pipefail
program="$1"
title="$2"
bound=120

"$program" &
app=$!
start=$SECONDS
answered=0
while kill -0 "$app" 2>/dev/null; do
  ids="$(xdotool search --onlyvisible --name "$title" 2>/dev/null)"
  if [ -n "$ids" ]; then
    echo "window $ids: $(xdotool getwindowname "${ids%%$'\n'*}")"
    [ "$answered" -eq 0 ] || echo "after answering $answered message box(es) at start-up"
    kill "$app"
    wait "$app" 2>/dev/null
    exit 0
  fi
  for box in $(xdotool search --onlyvisible --pid "$app" --name '^pellwyn$' 2>/dev/null); do
    xdotool windowfocus --sync "$box" key Return 2>/dev/null && answered=$((answered + 1))
  done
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
