#!/usr/bin/env bash
# Runs a command on a private Xvfb display (and, with --wm, under openbox), then tears it down.
# Each call picks its own free display, so tests may run in parallel.
set -u
wm=0
if [ "${1:-}" = "--wm" ]; then wm=1; shift; fi

fdfile=$(mktemp)
# A loaded machine (a second copy of the suite, two cores) can be slow to start either
# server: both get a generous bound, and past it the run stops here with a clear message
# rather than failing later inside the test.
ready_seconds=30

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb_pid=$!
deadline=$((SECONDS + ready_seconds))
while [ ! -s "$fdfile" ] && [ "$SECONDS" -lt "$deadline" ] && kill -0 "$xvfb_pid" 2>/dev/null; do
  sleep 0.05
done
num=$(head -n1 "$fdfile" | tr -dc '0-9')
rm -f "$fdfile"
if [ -z "$num" ]; then
  echo "with_display: Xvfb did not give its display within ${ready_seconds}s" >&2
  kill "$xvfb_pid" 2>/dev/null
  exit 1
fi
export DISPLAY=":$num"
unset WAYLAND_DISPLAY

wm_pid=
if [ "$wm" = 1 ]; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  # The window manager is ready once the root window names its check window, that window
  # exists and names itself (so the name is not left over), and wmctrl, which the tests use,
  # gets its answer.
  wm_ready() {
    local check
    check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |
      sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
    [ -n "$check" ] &&
      xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id # $check\$" &&
      wmctrl -m >/dev/null 2>&1
  }
  deadline=$((SECONDS + ready_seconds))
  until wm_ready; do
    if ! kill -0 "$wm_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      if kill -0 "$wm_pid" 2>/dev/null; then
        echo "with_display: openbox not ready on $DISPLAY after ${ready_seconds}s" >&2
      else
        echo "with_display: openbox ended before it was ready on $DISPLAY" >&2
      fi
      kill "$wm_pid" "$xvfb_pid" 2>/dev/null
      wait 2>/dev/null
      exit 1
    fi
    sleep 0.05
  done
fi

"$@"
rc=$?

[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
kill "$xvfb_pid" 2>/dev/null
wait 2>/dev/null
exit $rc
