"""Hotkey lists over a real kernel TCP connection through a lossy link, end to end.

A game server and its client talk through the kernel's own TCP, each in a network namespace
of its own, joined by tools/lossy_relay.py, which drops, repeats and reorders some of the
server's frames (and drops a few of the client's ACKs) from a fixed seed; the kernel
retransmits what was lost, as it does for a player. The real binary captures on the client's
side (tools/lossy_net.py has the layout; segmentation offloads are off, so segments are
MTU-sized).

The server writes the lists the game's usual way (one write per list), in one bulk write
(lists straddle full segments), and in small writes that split lists; it ends with its last
list in the FIN segment; and it serves two clients at once. In every case each list sent
must be traced exactly once, in the order of its connection, and no list traced may be one
that was never sent. The test waits for the lists with a generous bound and times nothing.
"""
import os
import sys

import harness
from harness import Quillbar, TempFolderCase

sys.path.insert(0, harness.TOOLS)
import lossy_net  # noqa: E402
from lossy_net import BULK, SMALL, WHOLE, Connection  # noqa: E402

# Together on one link, from one seed: each kind of impairment is met several times in
# every case but the short FIN one. A retransmission is never lost again: a second loss of
# the same bytes doubles the server's retransmission timeout, which on a loaded test machine
# can pass the three seconds that the capture waits for a hole. What happens then (the hole
# is given up) is the unit tests' to show; here every hole is to be filled.
IMPAIRMENT = {"drop": 0.02, "repeat": 0.02, "reorder": 0.05, "ack-drop": 0.01,
              "lose-once": True}
SEED = 20
# Seconds from the clients' last byte to the last list in the trace: every frame has reached
# the capture by then, so only its queue is left. A bound, not a measure.
TRACE_WAIT = 15 * harness.SLOWDOWN


def lists(first, count):
    return range(first, first + count)


# Each case: its name and its rounds, one after another; the connections of a round run side
# by side. Every list number is used once in the whole run.
CASES = [
    ("one write per list", lambda: [[Connection(lists(0, 150), WHOLE)]]),
    # Full segments go fast: more lists, so that the link meets this case as often as the rest.
    ("one bulk write", lambda: [[Connection(lists(1000, 600), BULK)]]),
    ("small writes that split lists", lambda: [[Connection(lists(2000, 150), SMALL, seed=1)]]),
    ("the last list in the FIN segment",
     lambda: [[Connection(lists(3000 + 10 * i, 4), WHOLE, last_in_fin=True)] for i in range(3)]),
    ("two clients at once, small writes",
     lambda: [[Connection(lists(4000, 100), SMALL, seed=2),
               Connection(lists(4100, 100), SMALL, seed=3)]]),
]


class RealTcpTest(TempFolderCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root in a private network namespace")
        self.link = lossy_net.LossyLink(IMPAIRMENT, seed=SEED).start()
        self.addCleanup(self.link.stop)
        folder = self.demo()
        with open(os.path.join(folder, "Quillbar.ini"), "w") as f:
            f.write("[Quillbar]\nRoPath=%s\nNICIndex=%d\n"
                    % (os.path.join(folder, "game"),
                       lossy_net.ipv4_addresses().index(lossy_net.CLIENT_ADDRESS)))
        self.bar = Quillbar(self, folder).start()
        self.bar.wait_bar()
        self.bar.wait_trace("\tSuccess")
        self.assertIn("Address : " + lossy_net.CLIENT_ADDRESS, self.bar.trace())

    def traced(self):
        return lossy_net.traced_lists(self.bar.trace())

    def test_every_list_arrives_once_through_a_lossy_link(self):
        for name, make in CASES:
            with self.subTest(name):
                rounds = make()
                before = len(self.traced())
                link_before = self.link.counts()["to_client"]
                for connections in rounds:
                    lossy_net.exchange(self.link, connections)
                sent = [c.numbers for connections in rounds for c in connections]
                wanted = {lossy_net.trace_key(n) for numbers in sent for n in numbers}
                try:
                    harness.poll(lambda: wanted <= set(self.traced()[before:]), TRACE_WAIT,
                                 interval=0.2)
                except AssertionError:
                    pass  # the tally below says what is missing
                link = {k: v - link_before[k] for k, v in self.link.counts()["to_client"].items()}
                if any(c.last_in_fin for connections in rounds for c in connections):
                    # Else this case would not test what it says.
                    self.assertGreaterEqual(link["fin_with_data"], len(rounds),
                                            "FIN segments with a list")
                tally = lossy_net.Tally(sent, self.traced()[before:])
                self.assertTrue(tally.clean(), "%s\nthe link: %d segments, %d dropped, %d repeated,"
                                " %d reordered" % (tally.describe(), link["segments"],
                                                   link["dropped"], link["repeated"],
                                                   link["reordered"]))
        counts = self.link.counts()
        for direction in counts.values():
            self.assertEqual(0, direction["kernel_drops"], "the relay lost frames: %r" % counts)
        for what in ("dropped", "repeated", "reordered"):
            self.assertGreater(counts["to_client"][what], 0, "nothing %s: %r" % (what, counts))


if __name__ == "__main__":
    missing = lossy_net.missing_commands()
    if missing:
        print("real_tcp_e2e: missing %s; skipped" % ", ".join(missing), file=sys.stderr)
        sys.exit(harness.SKIPPED)
    harness.main()
