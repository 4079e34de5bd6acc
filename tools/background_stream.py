#!/usr/bin/env python3
"""A paced bulk TCP stream on 127.0.0.1 beside the game traffic: a download or a video call on
the same card, as the capture socket sees it.

The stream goes from an ephemeral port to an ephemeral port (never a game server port), in
segments of 1448 bytes of payload (an Ethernet segment with TCP timestamps). Each write of
1448 bytes is sent at once (TCP_NODELAY), so each leaves as its own segment as long as the
receiver keeps up; a sender held back by the receiver may join queued writes into larger
loopback segments, which lo's packet counter shows (datagrams()).

    with BackgroundStream(rate=12e6, seconds=15):   # bytes per second; None: as fast as it goes
        ...
The sender stops at `seconds` or at stop(), whichever comes first, and never sends more than
`limit` bytes: every loop is bounded in time and count.
"""
import socket
import threading
import time

SEGMENT = 1448
# With the 12 bytes of the timestamp option this leaves 1448 bytes of payload per segment.
MSS = SEGMENT + 12


def lo_rx_packets():
    """Datagrams that lo has carried in this network namespace so far (/proc/net/dev follows
    the namespace, /sys/class/net the one /sys was mounted in)."""
    try:
        with open("/proc/net/dev") as f:
            for line in f:
                name, _, counters = line.partition(":")
                if name.strip() == "lo":
                    return int(counters.split()[1])
    except (OSError, IndexError, ValueError):
        pass
    return 0


class BackgroundStream:
    def __init__(self, rate, seconds, limit=8 << 30):
        self.rate = rate
        self.seconds = seconds
        self.limit = limit
        self.sent = 0
        self.elapsed = 0.0
        self._stop = threading.Event()
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, MSS)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(1)
        self._out = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._out.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, MSS)
        self._out.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._out.connect(self._listener.getsockname())
        self._in, _ = self._listener.accept()
        self._in.settimeout(1.0)
        self._packets_before = 0
        self._packets_after = 0
        self._sender = threading.Thread(target=self._send, daemon=True)
        self._receiver = threading.Thread(target=self._receive, daemon=True)

    def start(self):
        self._packets_before = lo_rx_packets()
        self._receiver.start()
        self._sender.start()
        return self

    def stop(self):
        self._stop.set()
        self._sender.join(self.seconds + 10)
        self._packets_after = lo_rx_packets()
        self._out.close()
        self._receiver.join(10)
        self._in.close()
        self._listener.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def bytes_per_second(self):
        return self.sent / self.elapsed if self.elapsed > 0 else 0.0

    def datagrams_per_second(self):
        """All datagrams on lo while the stream ran (the stream's, its ACKs and any other)."""
        return (self._packets_after - self._packets_before) / self.elapsed if self.elapsed else 0.0

    def _send(self):
        chunk = b"\x5a" * SEGMENT
        start = time.monotonic()
        now = start
        try:
            while not self._stop.is_set() and now - start < self.seconds and \
                    self.sent + SEGMENT <= self.limit:
                if self.rate is None:
                    due = 64  # unpaced: a batch between two looks at the clock and the flag
                else:
                    due = int((now - start) * self.rate) // SEGMENT - self.sent // SEGMENT
                    if due <= 0:
                        time.sleep(0.0005)
                        now = time.monotonic()
                        continue
                for _ in range(min(due, 512)):
                    self._out.sendall(chunk)
                    self.sent += SEGMENT
                now = time.monotonic()
        except OSError:
            pass
        self.elapsed = time.monotonic() - start

    def _receive(self):
        # Reads until the sender closes, so its window stays open; bounded by the sender's end.
        deadline = time.monotonic() + self.seconds + 30
        while time.monotonic() < deadline:
            try:
                if not self._in.recv(1 << 20):
                    return
            except socket.timeout:
                if self._stop.is_set():
                    return
            except OSError:
                return
