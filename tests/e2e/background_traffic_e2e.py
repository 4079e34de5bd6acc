"""Hotkey lists beside a download on the same card, end to end: a fake game server on
127.0.0.1 sends 100 hotkey lists 0.1 s apart while a bulk TCP stream of 12 MB/s in 1448-byte
segments runs on loopback beside it; the real binary captures on loopback (as root in a
private network namespace) and must trace every list, whole and in order.

It counts lists and times nothing: a slower machine sends the stream more slowly or the lists
later, and every list must still arrive.
"""
import os
import re
import socket
import sys
import threading

import harness
from harness import Quillbar, TempFolderCase

sys.path.insert(0, harness.TOOLS)
import fake_game_server as fgs  # noqa: E402
from background_stream import BackgroundStream  # noqa: E402

LISTS = 100
GAP = 0.1
BACKGROUND_RATE = 12e6  # bytes per second: a 100 Mb/s video or download
ENTRY = re.compile(r"^    \d+: Flag=")


def entries_of(n):
    """List n: slot 0 names it, the other slots hold items and Heal at varying levels."""
    return [(0, 501 + n % 4, n)] + [(1, 28, k % 10 + 1) if k % 2 else (0, 601, k)
                                    for k in range(1, 27)]


class BackgroundTrafficTest(TempFolderCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root in a private network namespace")

    def test_no_list_is_lost_beside_a_bulk_stream(self):
        bar = Quillbar(self, self.demo()).start()
        bar.wait_bar()
        bar.wait_trace("\tSuccess")

        stream = BackgroundStream(BACKGROUND_RATE, seconds=LISTS * GAP + 60)
        stream.start()
        self.addCleanup(stream.stop)

        writes = [("write", fgs.hotkey_list_packet(entries_of(n))) for n in range(LISTS)]
        listening = threading.Event()

        def play():
            try:
                fgs.serve(writes, port=6900, pause=GAP, linger=5.0, accept_timeout=60.0,
                          on_listening=listening.set)
            except OSError:
                pass  # the client went away first: the test decides, not the server
        server = threading.Thread(target=play, daemon=True)
        server.start()
        self.assertTrue(listening.wait(30))
        client = socket.create_connection(("127.0.0.1", 6900), timeout=30)
        self.addCleanup(client.close)

        expected = [line for n in range(LISTS) for line in fgs.hotkey_list_trace(entries_of(n))]

        def lists_in_trace():
            # The GUI thread's lines may fall between the capture thread's: keep the latter.
            lines = [l for l in bar.trace() if l == "case 0x02B9" or ENTRY.match(l)]
            return lines if len(lines) >= len(expected) else None
        server.join(LISTS * GAP + 90)
        # Once the server is done, every list it sent has been queued or lost.
        lines = lists_in_trace() or []
        if len(lines) < len(expected):
            lines = harness.poll(lists_in_trace, 10, what=lambda: "%d lists in the trace, %d traced"
                                 % (LISTS, sum(l == "case 0x02B9" for l in bar.trace())))
        self.assertGreater(stream.sent, 0, "the background stream sent nothing")
        self.assertEqual(expected, lines)


if __name__ == "__main__":
    harness.main()
