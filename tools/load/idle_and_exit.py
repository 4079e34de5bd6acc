#!/usr/bin/env python3
"""The bar's idle cost and its exit time; a benchmark, not a test.

    tools/in_netns.sh tools/with_display.sh --wm python3 tools/load/idle_and_exit.py build/quillbar [SECONDS]
Starts Quillbar in a fresh demo folder with capture on (loopback, no traffic), reads the whole
process's CPU time over some seconds of idling (10 by default), then chooses the exit command
from the popup menu and reports the wall time from that key press to the process's end.
"""
import os
import sys
import time

from common import Bar


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/quillbar"
    idle = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    bar = Bar(binary)
    try:
        if not bar.wait_for_trace("\tSuccess"):
            raise SystemExit("capture did not start (root in a network namespace?)")
        time.sleep(1.0)  # let start-up settle
        before = cpu_seconds(bar.proc.pid)
        time.sleep(idle)
        used = cpu_seconds(bar.proc.pid) - before
        exit_seconds, status = bar.exit_by_menu()
    finally:
        bar.close()
    print("idle CPU time over %.0f s: %.3f s (%.2f%% of one core)" % (idle, used, 100.0 * used / idle))
    print("exit command to process end: %.3f s (status %d)" % (exit_seconds, status))


if __name__ == "__main__":
    main()
