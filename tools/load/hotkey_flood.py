#!/usr/bin/env python3
"""A flood of hotkey lists against the bar: does it keep repainting and answering its menu,
how far does the queue of posted lists grow, and how much memory does it take?

    python3 tools/load/hotkey_flood.py QUILLBAR_BINARY [LISTS_PER_SECOND] [SECONDS]
(as root in a private network namespace with a display; see common.py)
"""
import sys
import threading
import time

from common import Bar, GameServer, hotkey_list_packet

APPLIED_MARK = "        LoadFile : .\\0item\\00505.bmp"


def lists_seen(trace):
    posted = trace.count("case 0x02B9")
    applied = trace.count(APPLIED_MARK)  # entry 0 of every list, and only it, is item 505
    return posted, applied


def sender(server, rate, seconds, sent):
    items = [501, 502, 503, 504, 601, 602]
    start = time.time()
    n = 0
    while time.time() - start < seconds:
        batch = bytearray()
        for _ in range(max(1, rate // 100)):  # ten-millisecond batches
            entries = [(0, 505, n % 100)]
            entries += [(k % 2, items[(n + k) % len(items)] if k % 2 == 0 else 28, k)
                        for k in range(1, 27)]
            batch += hotkey_list_packet(entries)
            n += 1
        server.send(bytes(batch))
        server.drain()
        sent[0] = n
        time.sleep(0.01)


def main():
    binary = sys.argv[1]
    rate = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    bar = Bar(binary)
    try:
        if not bar.wait_for_trace("\tSuccess"):
            raise SystemExit("capture did not start")
        rss_idle, _ = bar.memory_kib()
        server = GameServer()
        sent = [0]
        thread = threading.Thread(target=sender, args=(server, rate, seconds, sent))
        thread.start()
        start = time.time()
        max_queue = 0
        toggles = []
        peak_rss = 0
        settled = 0
        last_posted = -1
        while thread.is_alive() or time.time() - start < seconds + 60:
            posted, applied = lists_seen(bar.trace())
            max_queue = max(max_queue, posted - applied)
            peak_rss = max(peak_rss, bar.memory_kib()[0])
            elapsed = time.time() - start
            if thread.is_alive() and int(elapsed) % 3 == 0 and len(toggles) < int(elapsed) // 3 + 1:
                # The menu must still answer: toggle stay-on-top and time the change.
                before = bar.stay_on_top()
                t0 = time.time()
                bar.menu(["Down", "Return"])
                while bar.stay_on_top() == before and time.time() - t0 < 20:
                    time.sleep(0.05)
                toggles.append(time.time() - t0 if bar.stay_on_top() != before else None)
            if not thread.is_alive():
                # Done once the window has caught up and nothing more arrives.
                settled = settled + 1 if (posted == applied and posted == last_posted) else 0
                if settled >= 8:
                    break
            last_posted = posted
            time.sleep(0.25)
        thread.join()
        drained = time.time() - start - 2.0  # less the settling wait
        posted, applied = lists_seen(bar.trace())
        rss_after, hwm = bar.memory_kib()
        seconds_exit, status = bar.exit_by_menu(timeout=120)
        server.close()
        print("lists sent %d in %.0f s (%d per second asked)" % (sent[0], seconds, rate))
        print("lists posted by the capture thread %d, applied by the window %d" % (posted, applied))
        print("largest queue of posted but not yet applied lists: %d" % max_queue)
        print("all lists applied after %.1f s" % drained)
        print("menu answered (stay-on-top toggled) after: %s" %
              ", ".join("%.2f s" % t if t is not None else "NO ANSWER" for t in toggles))
        print("memory: idle RSS %d KiB, peak RSS during the flood %d KiB, peak (VmHWM) %d KiB, "
              "RSS after %d KiB" % (rss_idle, peak_rss, hwm, rss_after))
        print("exit took %.3f s, status %d" % (seconds_exit, status))
    finally:
        bar.close()


if __name__ == "__main__":
    main()
