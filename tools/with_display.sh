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

# -noreset: by default the server resets each time its last client leaves, and a client that
# connects during the reset is accepted but never served (it hangs) or refused. The readiness
# probes below are such short-lived clients, and so are the tests' xdotool and xprop calls.
# Xvfb picks the first free display number itself; a server started at the same moment by a
# parallel test can win the race for that number, and the loser may end at once instead of
# moving on. Such a start is tried again; only a server that never gets going stops the run.
xvfb_log=$(mktemp)
num=
deadline=$((SECONDS + ready_seconds))
for attempt in 1 2 3 4 5; do
  : >"$fdfile"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fdfile" 2>"$xvfb_log" &
  xvfb_pid=$!
  while [ ! -s "$fdfile" ] && [ "$SECONDS" -lt "$deadline" ] && kill -0 "$xvfb_pid" 2>/dev/null; do
    sleep 0.05
  done
  num=$(head -n1 "$fdfile" | tr -dc '0-9')
  [ -n "$num" ] && break
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  [ "$SECONDS" -lt "$deadline" ] || break
  sleep 0.$((RANDOM % 5 + 1))
done
rm -f "$fdfile"
if [ -z "$num" ]; then
  echo "with_display: Xvfb gave no display (tried $attempt times in ${ready_seconds}s): $(tail -n 3 "$xvfb_log")" >&2
  rm -f "$xvfb_log"
  exit 1
fi
rm -f "$xvfb_log"
export DISPLAY=":$num"
unset WAYLAND_DISPLAY

# Stops here, with the reason and the servers ended, when the display cannot be made ready.
give_up() {
  echo "with_display: $*" >&2
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "$wm_log" ] && rm -f "$wm_log"
  exit 1
}

# The server has named its display; clients can connect once it answers.
wm_pid=
wm_log=
deadline=$((SECONDS + ready_seconds))
# Every probe has its own time limit, so that no single call can outlast the bound.
probe() { timeout 5 "$@"; }
until probe xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1; do
  kill -0 "$xvfb_pid" 2>/dev/null || give_up "Xvfb on $DISPLAY ended at start-up"
  [ "$SECONDS" -lt "$deadline" ] || give_up "Xvfb on $DISPLAY does not answer after ${ready_seconds}s"
  sleep 0.05
done

if [ "$wm" = 1 ]; then
  # The window manager is ready once the root window names its check window, that window
  # exists and names itself (so the name is not left over), and wmctrl, which the tests use,
  # gets its answer.
  wm_ready() {
    local check
    check=$(probe xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |
      sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
    [ -n "$check" ] &&
      probe xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null |
      grep -q "window id # $check\$" &&
      probe wmctrl -m >/dev/null 2>&1
  }
  # Should openbox end before it is ready (it cannot open the display, say), it is started
  # again within the same bound; its last words go into the message when it never gets ready.
  wm_log=$(mktemp)
  starts=0
  until wm_ready; do
    if [ -z "$wm_pid" ] || ! kill -0 "$wm_pid" 2>/dev/null; then
      [ "$SECONDS" -lt "$deadline" ] ||
        give_up "openbox did not stay up on $DISPLAY (started $starts times): $(tail -n 3 "$wm_log")"
      openbox --sm-disable >"$wm_log" 2>&1 &
      wm_pid=$!
      starts=$((starts + 1))
    elif [ "$SECONDS" -ge "$deadline" ]; then
      give_up "openbox not ready on $DISPLAY after ${ready_seconds}s: $(tail -n 3 "$wm_log")"
    fi
    sleep 0.05
  done
  [ "$starts" -gt 1 ] && echo "with_display: openbox ready on $DISPLAY at start $starts" >&2
fi

"$@"
rc=$?

[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
kill "$xvfb_pid" 2>/dev/null
wait 2>/dev/null
[ -n "$wm_log" ] && rm -f "$wm_log"
exit $rc
