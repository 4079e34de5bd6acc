#!/usr/bin/env bash
# Runs a command on a private Xvfb display (and, with --wm, under openbox), then tears it down.
# Each call picks its own free display, so tests may run in parallel.
set -u
wm=0
if [ "${1:-}" = "--wm" ]; then wm=1; shift; fi

fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$fdfile" ] && break
  sleep 0.05
done
num=$(head -n1 "$fdfile" | tr -dc '0-9')
rm -f "$fdfile"
if [ -z "$num" ]; then
  echo "with_display: Xvfb did not start" >&2
  kill "$xvfb_pid" 2>/dev/null
  exit 1
fi
export DISPLAY=":$num"
unset WAYLAND_DISPLAY

wm_pid=
if [ "$wm" = 1 ]; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  # Wait until the window manager owns the screen.
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi

"$@"
rc=$?

[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
kill "$xvfb_pid" 2>/dev/null
wait 2>/dev/null
exit $rc
