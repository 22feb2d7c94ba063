#!/usr/bin/env bash
# Starts PROGRAM and waits for a window whose name matches TITLE_REGEX; fails if
# the program ends first or the window has not come within the bound.
# A message box at start-up is an error the program met while starting: it fails,
# saying what the box says.
# Usage: wait_window.sh PROGRAM TITLE_REGEX
set -uo pipefail
program="$1"
title="$2"
bound=120

# The text of the message box WINDOW: a message box puts its title, text and buttons on
# the clipboard at Ctrl+C, which xclip reads back from the program.
box_text() {
  xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool key --clearmodifiers ctrl+c
  local text="" tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    text="$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" && [ -n "$text" ] && break
    sleep 0.5
  done
  printf '%s\n' "${text:-(the box gave no text on Ctrl+C)}"
}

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
    box_text "${box%%$'\n'*}" | sed 's/^/  /'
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
