#!/usr/bin/env python3
"""Random bytes from the game server ports against the bar for a while: no crash, and no
hotkey list dispatched that the sent bytes do not really hold.

    python3 tools/load/random_bytes.py QUILLBAR_BINARY [SECONDS] [PACKET_LENGTH_FILE]
(as root in a private network namespace with a display; see common.py). With a real length
table (e.g. ../shared/testdata/real/packetlengths/PacketLength.txt) more ids frame.
"""
import os
import random
import re
import shutil
import struct
import sys
import threading
import time

from common import Bar, GameServer, hotkey_list_packet

LINE = re.compile(r"^\S+:     (\d+): Flag=(\d+) : ID=(-?\d+) : Lv=(-?\d+)$")


def traced_lists(trace):
    """The hotkey lists in the trace, rebuilt as their 191 packet bytes."""
    lists = []
    current = None
    for line in trace.splitlines():
        if line.endswith(": case 0x02B9"):
            current = []
            continue
        m = LINE.match(line)
        if m and current is not None:
            k, flag, item, amount = (int(g) for g in m.groups())
            if k != len(current):
                current = None
                continue
            current.append(struct.pack("<Bih", flag, item, amount))
            if len(current) == 27:
                lists.append(b"\xB9\x02" + b"".join(current))
                current = None
    return lists


def sender(server, seconds, seed, sent):
    rng = random.Random(seed)
    deadline = time.time() + seconds
    while time.time() < deadline:
        if rng.random() < 0.05:
            # Now and then a real hotkey list, so some framing can succeed.
            entries = [(rng.randrange(256), rng.randrange(-2**31, 2**31), rng.randrange(-2**15, 2**15))
                       for _ in range(27)]
            chunk = hotkey_list_packet(entries)
        else:
            chunk = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 1500)))
        server.send(chunk)
        server.drain()
        sent.append(chunk)
        time.sleep(rng.random() * 0.004)


def main():
    binary = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    table = sys.argv[3] if len(sys.argv) > 3 else None
    bar = Bar(binary)
    try:
        if table:
            # The table is read at start: restart with the given one.
            shutil.copy(table, bar.path("PacketLength.txt"))
            bar.proc.kill()
            bar.proc.wait()
            os.remove(bar.path("debug.log"))
            bar = Bar.restart(bar)
        if not bar.wait_for_trace("\tSuccess"):
            raise SystemExit("capture did not start")
        sent = []
        threads = []
        servers = []
        for port in (6900, 6121, 5121):
            server = GameServer(port)
            servers.append(server)
            thread = threading.Thread(target=sender, args=(server, seconds, port, sent))
            thread.start()
            threads.append(thread)
        for thread in threads:
            thread.join()
        time.sleep(1.0)
        alive = bar.proc.poll() is None
        stream = b"".join(sent)
        lists = traced_lists(bar.trace())
        unframed = [l for l in lists if l not in stream]
        print("sent %.1f MiB in %d writes over %.0f s from ports 6900, 6121, 5121" %
              (len(stream) / 1048576.0, len(sent), seconds))
        print("bar still running: %s" % alive)
        print("hotkey lists dispatched: %d, of which not in the sent bytes: %d" %
              (len(lists), len(unframed)))
        print("case 0x010F lines: %d" % bar.trace().count("case 0x010F"))
        if alive:
            exit_seconds, status = bar.exit_by_menu()
            print("exit took %.3f s, status %d" % (exit_seconds, status))
        for server in servers:
            server.close()
        if not alive or unframed:
            sys.exit(1)
    finally:
        bar.close()


if __name__ == "__main__":
    main()
