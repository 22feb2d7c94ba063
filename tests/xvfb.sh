# Sourced by the tests that need an X display of their own.
# start_xvfb WORK GEOMETRY starts Xvfb, exports DISPLAY and sets $xvfb; stop_xvfb ends it.
xvfb=""

stop_xvfb() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
  fi
}

start_xvfb() {
  local work="$1" geometry="$2" number
  # Xvfb picks a free display itself and says which: xvfb-run -a races with the servers
  # other tests start at the same moment. -noreset: by default the server resets when
  # its last client leaves, and refuses a client that connects meanwhile; the tests'
  # xdotool calls come and go while the program under test is still connecting.
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  if ! read -r -t 30 number <"$work/display"; then
    echo "xvfb.sh: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
}
