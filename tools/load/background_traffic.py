#!/usr/bin/env python3
"""Hotkey lists beside background traffic on the same card: how many reach the trace?

    tools/in_netns.sh tools/with_display.sh --wm python3 tools/load/background_traffic.py \
        build/quillbar [RATES...]
(as root in a private network namespace with a display; see common.py)

For each background rate (bytes per second; "none", a number such as 3e6, "max" for as fast
as one sender goes, or "maxN" for N such senders side by side) a game server on 127.0.0.1:6900 sends 100 hotkey lists 0.1 s apart while a
TCP stream in 1448-byte segments runs beside it on loopback. Prints, per rate, the lists traced
whole in debug.log out of 100, the background rate reached, lo's datagrams per second, and the
median time from a list's send to its last trace line in debug.log (read every millisecond,
so the figure is good to about a millisecond).
"""
import multiprocessing
import os
import re
import statistics
import sys
import threading
import time

from common import Bar, GameServer, follow_lines, hotkey_list_packet, hotkey_list_trace

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from background_stream import BackgroundStream  # noqa: E402

LISTS = 100
GAP = 0.1
DEFAULT_RATES = ["none", "3e6", "12e6", "max", "max4"]
ENTRY = re.compile(r"^    \d+: Flag=")


def entries_of(round_number, n):
    """List n of a round: entry 0 names both, the rest is a fixed pattern."""
    return [(0, 700 + round_number, n)] + [(k % 2, 500 + k, k) for k in range(1, 27)]


def lists_traced(trace, round_number):
    """How many of the round's lists the capture thread traced whole (its 27 entry lines)."""
    # The GUI thread's lines may fall between the capture thread's: keep only the latter.
    lines = [l[10:] for l in trace.splitlines() if len(l) > 10]
    lines = [l for l in lines if l == "case 0x02B9" or ENTRY.match(l)]
    wanted = {tuple(hotkey_list_trace(entries_of(round_number, n))[1:]): n for n in range(LISTS)}
    seen = set()
    for at, line in enumerate(lines):
        if line == "case 0x02B9":
            n = wanted.get(tuple(lines[at + 1:at + 28]))
            if n is not None:
                seen.add(n)
    return len(seen)


class TraceWatcher:
    """Reads debug.log as it grows and notes when each list of a round is traced whole: the
    moment its last entry line (26) is seen behind its own entry 0."""

    def __init__(self, path, round_number):
        self.path = path
        self.first = {hotkey_list_trace(entries_of(round_number, n))[1]: n for n in range(LISTS)}
        self.last = hotkey_list_trace(entries_of(round_number, 0))[27]  # the same in every list
        self.seen = {}  # list number: time.monotonic() when traced whole
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        self._thread.join(10)

    def _watch(self):
        pending = None
        # From the end: earlier rounds are not this one's.
        for raw, now in follow_lines(self.path, self._stop, from_end=True):
            if raw is None:
                continue
            line = raw[10:]  # after the time stamp
            if line in self.first:
                pending = self.first[line]
            elif line == self.last and pending is not None:
                self.seen.setdefault(pending, now)
                pending = None


def stream_process(rate, seconds, stop, results):
    """One background stream in a process of its own, so that several side by side are not
    held back by one interpreter's lock; reports (bytes sent, seconds, lo datagrams/s)."""
    stream = BackgroundStream(rate, seconds).start()
    stop.wait(seconds)
    stream.stop()
    results.put((stream.sent, stream.elapsed, stream.datagrams_per_second()))


def run_round(bar, round_number, rate, streams):
    seconds = LISTS * GAP + 5
    stop = multiprocessing.Event()
    results = multiprocessing.Queue()
    background = [multiprocessing.Process(target=stream_process,
                                          args=(rate, seconds, stop, results))
                  for _ in range(streams)]
    server = GameServer()
    watcher = TraceWatcher(bar.path("debug.log"), round_number).start()
    sent = {}
    try:
        for process in background:
            process.start()
        if background:
            time.sleep(0.5)  # the streams at full pace before the first list
        start = time.monotonic()
        for n in range(LISTS):
            packet = hotkey_list_packet(entries_of(round_number, n))
            sent[n] = time.monotonic()
            server.send(packet)
            server.drain()
            time.sleep(max(0.0, start + (n + 1) * GAP - time.monotonic()))
        time.sleep(0.5)
    finally:
        stop.set()
        reports = [results.get(timeout=seconds + 30) for _ in background]
        for process in background:
            process.join(30)
        server.close()
    time.sleep(1.5)  # the bar empties its socket's queue
    watcher.stop()
    delays = [watcher.seen[n] - sent[n] for n in watcher.seen]
    median = statistics.median(delays) if delays else None
    return lists_traced(bar.trace(), round_number), reports, median


def parse_rate(text):
    """(bytes per second or None for unpaced, number of streams)."""
    if text == "none":
        return 0, 0
    if text.startswith("max"):
        return None, int(text[3:] or 1)
    return float(text), 1


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/quillbar"
    rates = sys.argv[2:] or DEFAULT_RATES
    bar = Bar(binary)
    try:
        if not bar.wait_for_trace("\tSuccess"):
            raise SystemExit("capture did not start (root in a network namespace?)")
        print("%-12s %-14s %-16s %-16s %s" % ("background", "lists traced", "reached",
                                              "lo datagrams/s", "median list to trace"))
        for round_number, text in enumerate(rates):
            traced, reports, median = run_round(bar, round_number, *parse_rate(text))
            reached = packets = "-"
            if reports:
                reached = "%.1f MB/s" % (sum(sent / elapsed for sent, elapsed, _ in reports) / 1e6)
                # lo's counter holds every stream's datagrams: one stream's reading is the sum.
                packets = "%.0f" % max(per_second for _, _, per_second in reports)
            latency = "-" if median is None else "%.1f ms" % (median * 1e3)
            print("%-12s %3d of %-7d %-16s %-16s %s" % (text, traced, LISTS, reached, packets,
                                                       latency), flush=True)
        bar.exit_by_menu(timeout=30)
    finally:
        bar.close()


if __name__ == "__main__":
    main()
