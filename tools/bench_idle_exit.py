#!/usr/bin/env python3
"""Measures the bar's idle cost and its exit time; a benchmark, not a test.

Run as root inside a private network namespace with a display, for example:
    tools/in_netns.sh tools/with_display.sh --wm python3 tools/bench_idle_exit.py build/quillbar
It starts Quillbar in a fresh demo folder with capture on (loopback, no traffic), reads the
whole process's CPU time over 10 seconds of idling, then chooses the exit command from the
popup menu and reports the wall time from that key press to the process's end.
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def find_bar(timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quillbar$"],
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
        time.sleep(0.05)
    raise SystemExit("the bar did not appear")


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quillbar")
    idle = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, os.path.join(HERE, "make_demo_folder.py"), folder],
                       check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, HOME=folder)
        env.pop("WINEPREFIX", None)
        proc = subprocess.Popen([binary], cwd=folder, env=env, stderr=subprocess.DEVNULL)
        try:
            bar = find_bar()
            time.sleep(1.0)  # let start-up settle
            with open(os.path.join(folder, "debug.log")) as f:
                if "\tSuccess" not in f.read():
                    raise SystemExit("capture did not start (root in a network namespace?)")
            before = cpu_seconds(proc.pid)
            time.sleep(idle)
            used = cpu_seconds(proc.pid) - before

            subprocess.run(["xdotool", "mousemove", "--window", bar, "40", "40", "click", "3"])
            time.sleep(0.5)
            subprocess.run(["xdotool", "key", "Up"])
            time.sleep(0.2)
            start = time.time()
            subprocess.run(["xdotool", "key", "Return"])
            status = proc.wait(timeout=10)
            exit_seconds = time.time() - start
        finally:
            if proc.poll() is None:
                proc.kill()
        print("idle CPU time over %.0f s: %.3f s (%.2f%% of one core)" %
              (idle, used, 100.0 * used / idle))
        print("exit command to process end: %.3f s (status %d)" % (exit_seconds, status))


if __name__ == "__main__":
    main()
