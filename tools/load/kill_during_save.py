#!/usr/bin/env python3
"""kill -9 of the bar while it saves its settings, again and again: ".\\Quillbar.ini" must
always be either the old or the new file, never a partial one.

    python3 tools/load/kill_during_save.py QUILLBAR_BINARY [ROUNDS]
(with a display and a window manager; see common.py)
"""
import os
import random
import signal
import subprocess
import sys
import time

from common import Bar

OLD = "[Quillbar]\nRoPath={folder}/game\nStayOnTop=0\nNICIndex=0\n"
NEW = "[Quillbar]\nRoPath={folder}/game\nStayOnTop=1\nNICIndex=0\n"


def main():
    binary = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rng = random.Random(7)
    outcome = {"old": 0, "new": 0, "other": 0}
    leftovers = 0
    for _ in range(rounds):
        bar = Bar(binary, settings=OLD)
        try:
            old = OLD.format(folder=bar.folder)
            new = NEW.format(folder=bar.folder)
            bar.menu(["Down", "Return"])  # stay on top: the save will change the file
            end = time.time() + 5
            while not bar.stay_on_top() and time.time() < end:
                time.sleep(0.02)
            subprocess.run(["wmctrl", "-c", "Quillbar"])
            time.sleep(rng.random() * 0.006)
            os.kill(bar.proc.pid, signal.SIGKILL)
            bar.proc.wait()
            with open(bar.path("Quillbar.ini")) as f:
                saved = f.read()
            outcome["old" if saved == old else "new" if saved == new else "other"] += 1
            if saved not in (old, new):
                print("PARTIAL OR UNEXPECTED FILE:\n%r" % saved)
            leftovers += len([n for n in os.listdir(bar.folder) if n.startswith("Quillbar.ini.")
                              or (n.startswith(".") and "Quillbar" in n)])
        finally:
            bar.close()
    print("rounds %d: old file %d, new file %d, anything else %d; temporary files left %d" %
          (rounds, outcome["old"], outcome["new"], outcome["other"], leftovers))
    sys.exit(1 if outcome["other"] else 0)


if __name__ == "__main__":
    main()
