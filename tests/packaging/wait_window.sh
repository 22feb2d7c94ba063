#!/usr/bin/env bash
# Starts PROGRAM and waits for a window whose name matches TITLE_REGEX; fails
# if the program ends first. The wait is bounded so a hung start fails too.
# Usage: wait_window.sh PROGRAM TITLE_REGEX
set -uo pipefail
program="$1"
title="$2"

"$program" &
app=$!
timeout 120 xdotool search --sync --onlyvisible --name "$title" >"${TMPDIR:-/tmp}/pellwyn-window.$$" &
finder=$!

wait -n "$app" "$finder"
if ! kill -0 "$app" 2>/dev/null; then
  wait "$app"
  echo "FAIL: $program ended (status $?) before a window named '$title' appeared"
  kill "$finder" 2>/dev/null
  wait "$finder" 2>/dev/null
  rm -f "${TMPDIR:-/tmp}/pellwyn-window.$$"
  exit 1
fi
wait "$finder"
found=$?
ids="$(cat "${TMPDIR:-/tmp}/pellwyn-window.$$")"
rm -f "${TMPDIR:-/tmp}/pellwyn-window.$$"
kill "$app"
wait "$app" 2>/dev/null
if [ "$found" -ne 0 ] || [ -z "$ids" ]; then
  echo "FAIL: no window named '$title' appeared"
  exit 1
fi
echo "window $ids: $(xdotool getwindowname "${ids%%$'\n'*}" 2>/dev/null || true)"
