"""Game traffic to the bar, end to end: a fake game server on 127.0.0.1 sends hotkey lists
among other packets, cut across TCP segments; the real binary captures them on loopback (as
root in a private network namespace) and fills its slots. It cuts the stream with the real
packet length table when the real game data lies beside the clone, else with the demo folder's
own table.
"""
import os
import shutil
import socket
import sys
import threading
import time
import unittest

import harness
from harness import Quillbar, TempFolderCase, icon_pixel

sys.path.insert(0, harness.TOOLS)
import fake_game_server as fgs  # noqa: E402

SHARED = os.environ.get("QB_SHARED_DIR", os.path.join(harness.SOURCE_DIR, "..", "shared"))
REAL_TABLE = os.path.join(SHARED, "testdata", "real", "packetlengths", "PacketLength.txt")

YELLOW_POTION = (235, 215, 40)   # item 503 of the demo folder
ORANGE_POTION = (240, 130, 20)   # item 502
HEAL = (80, 220, 120)            # skill 28, icon al_heal
WING = (120, 200, 240)           # item 601

FIRST = [(0, 501, 3), (0, 502, 1), (1, 28, 5)] + [(0, 0, 0)] * 24
SECOND = [(0, 503, 2)] + [(0, 0, 0)] * 8 + [(1, 28, 10)] + [(0, 0, 0)] * 10 + [(0, 601, 7)] + \
    [(0, 0, 0)] * 6
LATE = [(0, 504, 1)] * 27


def table_lengths(path):
    lengths = []
    with open(path, newline="") as f:
        for line in f.read().splitlines():
            if not line or line.startswith("#"):
                continue
            fields = line.replace(" ", "").rstrip(",").split(",") if line.strip(" ,") else []
            lengths += [int(v) if v.lstrip("-").isdigit() else 0 for v in fields]
    return lengths[:999]


class HotkeyStreamTest(TempFolderCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root in a private network namespace")
        self.folder = self.demo()
        table = os.path.join(self.folder, "PacketLength.txt")
        if os.path.isfile(REAL_TABLE):
            shutil.copy(REAL_TABLE, table)
        else:
            print("real packet length table not found (%s): the demo folder's own table cuts "
                  "the stream" % REAL_TABLE, file=sys.stderr)
        with open(os.path.join(self.folder, "Quillbar.ini"), "w") as f:
            f.write("[Quillbar]\nRoPath=%s\nNICIndex=0\n" % os.path.join(self.folder, "game"))
        lengths = table_lengths(table)
        self.assertEqual(191, lengths[0x02B9])
        # Two fixed-length and one variable-length id of the table, for company.
        fixed = [i for i, n in enumerate(lengths) if n > 2 and i not in (0x02B9,)]
        self.fixed_a, self.fixed_b = fixed[0], fixed[len(fixed) // 2]
        self.var_id = next(i for i, n in enumerate(lengths) if n == -1 and i != 0x010F)
        self.lengths = lengths

    def stream_writes(self, release):
        """The server's writes: each leaves as its own segment, packets cut across them."""
        a = fgs.fixed_packet(self.fixed_a, self.lengths[self.fixed_a], filler=0xB9)
        b = fgs.fixed_packet(self.fixed_b, self.lengths[self.fixed_b], filler=0x02)
        v = fgs.variable_packet(self.var_id, bytes(range(40)))
        first = fgs.hotkey_list_packet(FIRST)
        second = fgs.hotkey_list_packet(SECOND)
        skills = fgs.skill_list_packet(b"\x01\x02\x03")
        writes = [
            ("write", a + skills + first[:1]),          # the list's id split in half
            ("write", first[1:100]),
            ("write", first[100:] + v[:3]),              # a variable length field cut short
            ("write", v[3:] + b + second[:190]),
            ("write", second[190:] + a),                 # the list's last byte alone
            ("wait_for_file", release, 60.0),
            ("write", fgs.hotkey_list_packet(LATE)),
        ]
        return writes

    def test_two_lists_fill_the_bar_and_a_late_one_is_dropped(self):
        release = os.path.join(self.root, "release")
        listening = threading.Event()

        def play():
            try:
                fgs.serve(self.stream_writes(release), port=6900, pause=0.1, linger=5.0,
                          accept_timeout=60.0, on_listening=listening.set)
            except OSError:
                pass  # the client went away first: the test decides, not the server
        server = threading.Thread(target=play, daemon=True)

        bar = Quillbar(self, self.folder).start()
        bar.wait_bar()
        bar.wait_trace("\tSuccess")
        server.start()
        self.assertTrue(listening.wait(30))
        client = socket.create_connection(("127.0.0.1", 6900), timeout=30)
        self.addCleanup(client.close)

        # Both lists, whole and in stream order, from the capture thread.
        expected = fgs.hotkey_list_trace(FIRST) + fgs.hotkey_list_trace(SECOND)

        def lists_in_trace():
            lines = [l for l in bar.trace() if l == "case 0x02B9" or l.startswith("    ")
                     and ": Flag=" in l]
            return lines if len(lines) >= len(expected) else None
        lines = harness.poll(lists_in_trace, 30, what="two hotkey lists in the trace")
        self.assertEqual(expected, lines[:len(expected)])
        self.assertIn("case 0x010F", bar.trace())

        # The bar shows the second list: its icons in their cells, a skill level drawn.
        def shows(view, slot, colour):
            # Somewhere in the icon's lower half, clear of the key labels.
            return any(view.pixel(*icon_pixel(slot, ix, iy)) == colour
                       for ix in range(4, 16) for iy in range(14, 20))

        def second_list_shown(shot):
            view = bar.client_view(shot)
            return (shows(view, 0, YELLOW_POTION) and shows(view, 20, WING) and
                    shows(view, 9, HEAL))
        shot = bar.wait_pixels(second_list_shown, what="the second list on the bar")
        view = bar.client_view(shot)
        self.assertFalse(shows(view, 1, ORANGE_POTION))  # the first list's item, emptied again
        level = [view.pixel(x, y) for x in range(20, 36) for y in range(20, 34)]
        self.assertIn((0, 0, 0), level, "skill level 10 of slot 9 drawn in black")

        # A list sent after the exit command changes nothing and reads no icon file.
        bar.menu(harness.MENU_EXIT)
        open(release, "w").close()
        self.assertEqual(0, bar.wait_exit())
        trace = bar.trace()
        saved = trace.index("Save INI : .\\Quillbar.ini : Quillbar")
        self.assertFalse([l for l in trace[saved:] if "LoadFile" in l], trace[saved:])
        self.assertNotIn("        LoadFile : .\\0item\\00504.bmp", trace)


if __name__ == "__main__":
    harness.main()
