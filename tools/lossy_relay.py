#!/usr/bin/env python3
"""A lossy link for tests: forwards whole Ethernet frames between two interfaces, and drops,
repeats and reorders some of them, where no netem queueing discipline is at hand.

    lossy_relay.py SERVER_SIDE CLIENT_SIDE [--drop P] [--repeat P] [--reorder P]
                   [--ack-drop P] [--ack-repeat P] [--ack-reorder P] [--seed N] [--seconds S]

It runs as root in a network namespace of its own that holds both interfaces, each one end of a
veth pair, with no address: the relay is a wire, so ARP and everything else passes through it.
Both interfaces are made promiscuous through the relay's packet sockets. Frames the relay sends
itself (the outgoing copies) are never forwarded again.

Only IPv4 TCP segments without SYN are impaired; set-up segments, ARP and the rest pass as they
are, so that a connection starts at once. Each impaired segment, in each direction, gets one
decision from a random generator seeded with --seed: dropped, sent twice, held back, or passed.
A held segment goes out after --hold-frames later frames of its direction have passed, or
after --hold-ms, whichever comes first. --drop, --repeat and --reorder act on the
SERVER_SIDE -> CLIENT_SIDE direction (the server's data), the --ack-* options on the other one.
With --lose-once, a segment that carries bytes dropped before (the server's retransmission) is
never dropped itself, so every hole is filled within one retransmission timeout.

It prints "ready" once both sockets listen, and stops by itself after --seconds, on SIGTERM
or SIGINT, or (with --until-eof) when its standard input ends, that is when the process that
started it through a pipe is gone. Then it prints one JSON line of counts per direction
(frames, segments, dropped, repeated, reordered, fin_with_data: segments with FIN and
payload, kernel_drops: frames its sockets had no room for). SIGUSR1 prints the same line and
lets it run on.
"""
import argparse
import json
import os
import random
import select
import signal
import socket
import struct
import sys
import time

ETH_P_ALL = 0x0003
ETH_P_IP = 0x0800
SOL_PACKET = 263
PACKET_ADD_MEMBERSHIP = 1
PACKET_MR_PROMISC = 1
PACKET_STATISTICS = 6
PACKET_OUTGOING = 4

TCP_FIN, TCP_SYN = 0x01, 0x02


def tcp_segment(frame):
    """(flags, payload length, sequence number) of an Ethernet frame holding an IPv4 TCP
    segment, else None.
    The IPv4 header is RFC 791's, the TCP header RFC 793's; a frame too short for what its
    length fields say is no segment."""
    if len(frame) < 14 + 20 or struct.unpack_from("!H", frame, 12)[0] != ETH_P_IP:
        return None
    version_ihl, total = frame[14], struct.unpack_from("!H", frame, 16)[0]
    ihl = (version_ihl & 0x0F) * 4
    if version_ihl >> 4 != 4 or ihl < 20 or frame[23] != 6 or total > len(frame) - 14:
        return None
    tcp = 14 + ihl
    if total < ihl + 20:
        return None
    offset = (frame[tcp + 12] >> 4) * 4
    if offset < 20 or ihl + offset > total:
        return None
    return frame[tcp + 13], total - ihl - offset, struct.unpack_from("!I", frame, tcp + 4)[0]


class Direction:
    """One way through the relay: its socket pair, its random decisions and its held frames."""

    def __init__(self, name, source, destination, drop, repeat, reorder, seed, hold_frames,
                 hold_seconds, lose_once=False):
        self.name = name
        self.source = source
        self.destination = destination
        self.drop, self.repeat, self.reorder = drop, repeat, reorder
        self.random = random.Random(seed)
        self.hold_frames = hold_frames
        self.hold_seconds = hold_seconds
        self.held = []  # [frames still to pass, deadline, frame]
        self.lose_once = lose_once
        self.lost = []  # sequence numbers of the segments dropped, with lose_once
        self.counts = dict(frames=0, segments=0, dropped=0, repeated=0, reordered=0,
                           fin_with_data=0)

    def send(self, frame):
        try:
            self.destination.send(frame)
        except OSError:
            pass  # a full queue loses the frame, as a real link would

    def forward(self, frame):
        self.counts["frames"] += 1
        segment = tcp_segment(frame)
        if segment is not None and segment[0] & TCP_FIN and segment[1] > 0:
            self.counts["fin_with_data"] += 1
        decision = "pass"
        if segment is not None and not segment[0] & TCP_SYN:
            self.counts["segments"] += 1
            r = self.random.random()
            flags, length, sequence = segment
            lost_before = self.lose_once and any((lost - sequence) % (1 << 32) < max(length, 1)
                                                 for lost in self.lost)
            if r < self.drop and not lost_before:
                decision = "drop"
                if self.lose_once:
                    self.lost = self.lost[-1000:] + [sequence]
            elif r < self.drop + self.repeat:
                decision = "repeat"
            elif r < self.drop + self.repeat + self.reorder:
                decision = "hold"
        if decision == "drop":
            self.counts["dropped"] += 1
            return
        if decision == "hold":
            self.counts["reordered"] += 1
            self.held.append([self.hold_frames, time.monotonic() + self.hold_seconds, frame])
            return
        self.send(frame)
        if decision == "repeat":
            self.counts["repeated"] += 1
            self.send(frame)
        # The frame has overtaken every held one: those whose count it used up follow it.
        for entry in self.held:
            entry[0] -= 1
        self.release(lambda entry: entry[0] <= 0)

    def release(self, due):
        ready = [entry for entry in self.held if due(entry)]
        if ready:
            self.held = [entry for entry in self.held if not due(entry)]
            for entry in ready:
                self.send(entry[2])

    def release_expired(self, now):
        self.release(lambda entry: entry[1] <= now)

    def next_deadline(self):
        return min((entry[1] for entry in self.held), default=None)


def packet_socket(interface):
    """A raw packet socket bound to interface, which it puts into promiscuous mode."""
    # Made with protocol 0, it receives nothing until bound: no frame of another interface.
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, 0)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    sock.bind((interface, ETH_P_ALL))
    request = struct.pack("iHH8s", socket.if_nametoindex(interface), PACKET_MR_PROMISC, 0, b"")
    sock.setsockopt(SOL_PACKET, PACKET_ADD_MEMBERSHIP, request)
    return sock


def kernel_drops(sock):
    """Frames the kernel dropped for want of room in the socket's queue since the last call."""
    try:
        _, drops = struct.unpack("II", sock.getsockopt(SOL_PACKET, PACKET_STATISTICS, 8))
        return drops
    except OSError:
        return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("server_side")
    parser.add_argument("client_side")
    for name in ("drop", "repeat", "reorder", "ack-drop", "ack-repeat", "ack-reorder"):
        parser.add_argument("--" + name, type=float, default=0.0, metavar="P",
                            help="probability per segment (0)")
    parser.add_argument("--lose-once", action="store_true",
                        help="never drop a segment that carries bytes dropped before (a "
                             "retransmission): each hole is filled by the first one")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--hold-frames", type=int, default=2,
                        help="later frames that overtake a held one (2)")
    parser.add_argument("--hold-ms", type=float, default=5.0,
                        help="longest hold of a frame, in milliseconds (5)")
    parser.add_argument("--seconds", type=float, default=300.0,
                        help="the relay stops after this time (300)")
    parser.add_argument("--until-eof", action="store_true",
                        help="stop also when standard input ends")
    args = parser.parse_args(argv)

    stop = []
    report_asked = []
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.append(True))
    signal.signal(signal.SIGUSR1, lambda *_: report_asked.append(True))

    server, client = packet_socket(args.server_side), packet_socket(args.client_side)
    hold = args.hold_ms / 1000.0
    directions = {
        server: Direction("to_client", server, client, args.drop, args.repeat, args.reorder,
                          args.seed * 2, args.hold_frames, hold, args.lose_once),
        client: Direction("to_server", client, server, args.ack_drop, args.ack_repeat,
                          args.ack_reorder, args.seed * 2 + 1, args.hold_frames, hold),
    }
    print("ready", flush=True)

    drops = {sock: 0 for sock in directions}

    def report():
        counts = {}
        for sock, direction in directions.items():
            drops[sock] += kernel_drops(sock)  # the kernel's figure restarts at each reading
            counts[direction.name] = dict(direction.counts, kernel_drops=drops[sock])
        print(json.dumps(counts), flush=True)

    end = time.monotonic() + args.seconds
    while not stop:
        if report_asked:
            report_asked.clear()
            report()
        now = time.monotonic()
        if now >= end:
            break
        for direction in directions.values():
            direction.release_expired(now)
        deadlines = [d for d in (x.next_deadline() for x in directions.values()) if d is not None]
        timeout = min([end, now + 0.1] + deadlines) - now
        watched = list(directions) + ([sys.stdin] if args.until_eof else [])
        try:
            readable, _, _ = select.select(watched, [], [], max(0.0, timeout))
        except InterruptedError:
            continue
        if sys.stdin in readable:
            if not os.read(sys.stdin.fileno(), 4096):
                break
            readable.remove(sys.stdin)
        for sock in readable:
            # Everything queued now, so that a burst is forwarded in one go.
            for _ in range(256):
                try:
                    frame, address = sock.recvfrom(65536, socket.MSG_DONTWAIT)
                except (BlockingIOError, InterruptedError):
                    break
                if address[2] != PACKET_OUTGOING:
                    directions[sock].forward(frame)

    report()
    return 0


if __name__ == "__main__":
    sys.exit(main())
