#!/usr/bin/env python3
"""Exit while a game server floods the capture: time to the process's end, settings intact.

    python3 tools/load/exit_under_flood.py QUILLBAR_BINARY [ROUNDS]
(as root in a private network namespace with a display; see common.py)
"""
import sys
import threading
import time

from common import Bar, GameServer, fake_game_server

SETTINGS = "[Quillbar]\nRoPath={folder}/game\nNICIndex=0\nStayOnTop=0\n"


def flood(server, stop, counter):
    # A stream the demo table frames: fixed 7- and 12-byte packets and variable ones.
    chunk = (fake_game_server.fixed_packet(0x0080, 7) * 40 +
             fake_game_server.fixed_packet(0x0087, 12) * 40 +
             fake_game_server.variable_packet(0x008D, b"x" * 300) * 8)
    deadline = time.time() + 30  # bounded, whatever happens
    while not stop.is_set() and time.time() < deadline:
        try:
            server.send(chunk)
            server.drain()
        except OSError:
            break
        counter[0] += len(chunk)


def main():
    binary = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    worst = 0.0
    for round_number in range(rounds):
        bar = Bar(binary, settings=SETTINGS)
        try:
            expected = SETTINGS.format(folder=bar.folder)
            if not bar.wait_for_trace("\tSuccess"):
                raise SystemExit("capture did not start")
            server = GameServer()
            stop = threading.Event()
            sent = [0]
            sender = threading.Thread(target=flood, args=(server, stop, sent))
            sender.start()
            time.sleep(2.0)
            seconds, status = bar.exit_by_menu()
            stop.set()
            sender.join()
            server.close()
            with open(bar.path("Quillbar.ini")) as f:
                saved = f.read()
            intact = sorted(saved.splitlines()) == sorted(expected.splitlines())
            worst = max(worst, seconds)
            print("round %d: %.1f MiB sent, exit took %.3f s, status %d, settings %s" %
                  (round_number + 1, sent[0] / 1048576.0, seconds, status,
                   "intact" if intact else "CHANGED:\n" + saved))
        finally:
            bar.close()
    print("worst exit time under flood: %.3f s" % worst)


if __name__ == "__main__":
    main()
