#!/usr/bin/env python3
"""Hotkey lists over a real kernel TCP connection through a lossy link: how many reach the
trace, and does the trace hold lists that were never sent?

    tools/in_netns.sh tools/with_display.sh --wm python3 tools/load/lossy_link.py \
        build/quillbar [--seed N]
(as root in a private network namespace with a display; see common.py; needs ethtool)

A server and its client in network namespaces of their own, joined by tools/lossy_relay.py,
which drops, repeats and reorders the server's frames from a fixed seed; the bar captures
the client's side (tools/lossy_net.py has the layout). For each way of writing (one write per
list, 800 lists; one bulk write of 400 lists; small writes of 20-60 bytes that split
lists, 400 lists) and each impairment, one row: lists traced of those sent, lists traced that
were never sent, lists traced twice, connections whose lists came out of order, the frames
that the relay dropped, repeated and held back, and the median time from a list's write to
its trace line (one write per list only: 1 ms apart, so a bar that falls behind shows its
backlog here). Then the last list of each of 3 connections carried
in the server's FIN segment, two clients at once, and the median time from a list's write to
its trace line with lists 0.1 s apart and no impairment, as tools/load/background_traffic.py
measures it (the trace is read every millisecond).
"""
import argparse
import os
import statistics
import sys
import threading
import time

from common import Bar, follow_lines

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import lossy_net  # noqa: E402
from lossy_net import BULK, SMALL, WHOLE, Connection  # noqa: E402

TOGETHER = {"drop": 0.02, "repeat": 0.02, "reorder": 0.05, "ack-drop": 0.01}
IMPAIRMENTS = [
    ("none", {}),
    ("1% loss", {"drop": 0.01}),
    ("3% loss", {"drop": 0.03}),
    ("10% reordering", {"reorder": 0.10}),
    ("2% repeats", {"repeat": 0.02}),
    ("all together", TOGETHER),
]
MODES = [(WHOLE, 800), (BULK, 400), (SMALL, 400)]
# Once every frame has reached the capture, the last list is in the trace at once; a row
# with lists missing waits this long for the trace to stop growing.
QUIET = 2.0
ROW_LIMIT = 30.0


class TraceWatcher:
    """Reads debug.log as it grows and notes when each hotkey list is traced whole."""

    def __init__(self, path):
        self.path = path
        self.lists = []  # (its 27 entry lines, time.monotonic() when read)
        self.grown = time.monotonic()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def stop(self):
        self._stop.set()
        self._thread.join(10)

    def _watch(self):
        parser = lossy_net.ListParser()
        for line, now in follow_lines(self.path, self._stop):
            if line is None:
                continue
            self.grown = now
            key = parser.feed(line)
            if key is not None:
                self.lists.append((key, now))


class Run:
    def __init__(self, bar, link):
        self.bar = bar
        self.link = link
        self.watcher = TraceWatcher(bar.path("debug.log"))
        self.next_number = 0
        self.seed = 0

    def numbers(self, count):
        first = self.next_number
        self.next_number += count
        return range(first, first + count)

    def row(self, rounds):
        """Plays the rounds (lists of connections side by side), one after another; returns
        (tally, relay counts of the server's direction, median write-to-trace seconds, time)."""
        started = time.monotonic()
        before = len(self.watcher.lists)
        counts_before = self.link.counts()["to_client"]
        for connections in rounds:
            lossy_net.exchange(self.link, connections)
        everyone = [c for connections in rounds for c in connections]
        wanted = {lossy_net.trace_key(n) for c in everyone for n in c.numbers}
        deadline = time.monotonic() + ROW_LIMIT
        while time.monotonic() < deadline:
            if wanted <= {key for key, _ in self.watcher.lists[before:]}:
                break
            if time.monotonic() - self.watcher.grown > QUIET:
                break
            time.sleep(0.05)
        seen = self.watcher.lists[before:]
        tally = lossy_net.Tally([c.numbers for c in everyone], [key for key, _ in seen])
        first_seen = {}
        for key, at in seen:
            first_seen.setdefault(key, at)
        delays = [first_seen[lossy_net.trace_key(n)] - at
                  for c in everyone for n, at in c.sent_at.items()
                  if lossy_net.trace_key(n) in first_seen]
        counts = self.link.counts()["to_client"]
        link = {k: counts[k] - counts_before[k] for k in counts}
        median = statistics.median(delays) if delays else None
        return tally, link, median, time.monotonic() - started

    def connection(self, count, mode, **options):
        self.seed += 1
        return Connection(self.numbers(count), mode, seed=self.seed, **options)


HEADER = "%-30s %-16s %-9s %-6s %-6s %-6s %-14s %-9s %s" % (
    "case", "impairment", "traced", "never", "twice", "order", "drop/rep/held", "median",
    "seconds")


def print_row(case, impairment, result, note=""):
    tally, link, median, seconds = result
    print("%-30s %-16s %4d/%-4d %-6d %-6d %-6d %-14s %-9s %.1f%s" % (
        case, impairment, tally.traced, tally.sent, len(tally.never_sent), tally.twice,
        tally.out_of_order, "%d/%d/%d" % (link["dropped"], link["repeated"], link["reordered"]),
        "-" if median is None else "%.1f ms" % (median * 1e3), seconds, note), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary", nargs="?", default="build/quillbar")
    parser.add_argument("--seed", type=int, default=1, help="the relay's seed (1)")
    args = parser.parse_args()
    missing = lossy_net.missing_commands()
    if missing:
        raise SystemExit("missing %s" % ", ".join(missing))

    link = lossy_net.LossyLink(seed=args.seed).start()
    bar = None
    try:
        index = lossy_net.ipv4_addresses().index(lossy_net.CLIENT_ADDRESS)
        bar = Bar(args.binary, "[Quillbar]\nRoPath={folder}/game\nNICIndex=%d\n" % index)
        if not bar.wait_for_trace("\tSuccess"):
            raise SystemExit("capture did not start (root in a network namespace?)")
        # The capture thread looks at its socket only after its first pause (up to a second)
        # once capturing starts: lists of that second would wait, and the first row's
        # latency would show the pause.
        time.sleep(1.5)
        run = Run(bar, link)
        reports = []
        print(HEADER, flush=True)
        for impairment, options in IMPAIRMENTS:
            reports.append(link.impair(options))
            for mode, count in MODES:
                print_row("%s, %d lists" % (mode, count), impairment,
                          run.row([[run.connection(count, mode)]]))
        for impairment, options in (IMPAIRMENTS[0], IMPAIRMENTS[-1]):
            reports.append(link.impair(options))
            rounds = [[run.connection(4, WHOLE, last_in_fin=True)] for _ in range(3)]
            result = run.row(rounds)
            traced = {key for key, _ in run.watcher.lists}
            last = sum(lossy_net.trace_key(c.numbers[-1]) in traced
                       for connections in rounds for c in connections)
            print_row("last list in FIN, 3 x 4", impairment, result,
                      "  (last lists traced: %d of %d)" % (last, len(rounds)))
            for mode, count in MODES:
                half = count // 2
                print_row("two clients, %s, 2 x %d" % (mode, half), impairment,
                          run.row([[run.connection(half, mode), run.connection(half, mode)]]))
        reports.append(link.impair({}))
        print_row("whole, 100 lists 0.1 s apart", "none",
                  run.row([[run.connection(100, WHOLE, gap=0.1)]]))
        run.watcher.stop()
        bar.exit_by_menu(timeout=30)
        reports.append(link.stop())
        # Frames the relay itself had no room for would be losses nobody asked for.
        print("frames the relay's sockets dropped: %d" % sum(
            direction["kernel_drops"] for report in reports for direction in report.values()))
    finally:
        if bar is not None:
            bar.close()
        link.stop()


if __name__ == "__main__":
    main()
