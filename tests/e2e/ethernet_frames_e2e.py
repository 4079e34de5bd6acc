"""Game traffic over Ethernet, end to end: the real binary captures on one end of a veth pair
(as root in a private network namespace) while the test writes whole Ethernet frames into the
other end through a raw packet socket.

Hotkey lists come split across segments with 60-byte frames between their halves: padded pure
acknowledgements (a 40-byte datagram and 6 zero bytes of link padding) and a datagram whose
IPv4 header claims 4 words. Every list must reach the trace and the bar whole.

Then what a real link does to a connection: a server that retransmits a segment, or
retransmits it with more behind it, segments that arrive out of order, two game clients of
one map server whose segments interleave, a client that connects again after a cut, and a
connection the bar first sees in mid-stream. Every list traced must be one that was sent, in
the order sent; only the list that the bar saw begin before it started may be missed.
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Quillbar, TempFolderCase, icon_pixel  # noqa: E402

sys.path.insert(0, harness.TOOLS)
import fake_game_server as fgs  # noqa: E402

BAR_DEVICE, PEER_DEVICE = "qbeth0", "qbeth1"
BAR_ADDRESS = "10.9.0.1"     # where the bar captures, inside this namespace only
SERVER_ADDRESS = "10.9.0.2"  # the game server the frames claim to come from; no host has it
SERVER_PORT, CLIENT_PORT = 6900, 50000
MIN_FRAME = 60  # Ethernet's shortest frame without its checksum: shorter ones are padded

# Demo folder icon colours (tools/make_demo_folder.py).
RED_POTION = (220, 30, 30)         # item 501
BLUE_POTION = (40, 80, 230)        # item 505
YELLOW_POTION = (235, 215, 40)     # item 503
FLY_WING = (120, 200, 240)         # item 601
BUTTERFLY_WING = (180, 120, 230)   # item 602
HEAL = (80, 220, 120)              # skill 28
INCREASE_AGILITY = (90, 160, 250)  # skill 29
BLESSING = (250, 230, 120)         # skill 34


def hotkeys(*placed):
    """27 entries, empty but for (slot, type, id, amount)."""
    entries = [(0, 0, 0)] * 27
    for slot, kind, item, amount in placed:
        entries[slot] = (kind, item, amount)
    return entries


# Each list with the icons it shows: (slot, colour).
LISTS = [
    (hotkeys((0, 0, 501, 3), (5, 1, 28, 5), (14, 0, 601, 7)),
     [(0, RED_POTION), (5, HEAL), (14, FLY_WING)]),
    (hotkeys((2, 0, 505, 1), (9, 1, 29, 10), (20, 0, 602, 2)),
     [(2, BLUE_POTION), (9, INCREASE_AGILITY), (20, BUTTERFLY_WING)]),
    (hotkeys((26, 0, 503, 9), (18, 1, 34, 3), (1, 0, 501, 1)),
     [(26, YELLOW_POTION), (18, BLESSING), (1, RED_POTION)]),
]


def checksum(data):
    """The Internet checksum (RFC 1071) over data."""
    if len(data) % 2:
        data += b"\x00"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def ip(*args):
    return subprocess.run(["ip"] + list(args), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def ipv4_addresses():
    out = harness.run(["ip", "-4", "-o", "addr", "show"], check=True)
    return [line.split()[3].split("/")[0] for line in out.splitlines()]


def mac_of(device):
    # From ip, not /sys: the mounted sysfs may belong to another network namespace.
    out = harness.run(["ip", "-o", "link", "show", "dev", device], check=True)
    return bytes.fromhex(out.split("link/ether ")[1].split()[0].replace(":", ""))


def sequence_ahead(sequence, expected):
    """How far sequence lies after expected, in RFC 793 arithmetic (negative: before)."""
    return (sequence - expected + (1 << 31)) % (1 << 32) - (1 << 31)


class Server:
    """The server side of one connection, written as frames: keeps its sequence number, the
    number of the next byte it sends."""

    def __init__(self, sock, destination_mac, source_mac, client_port=CLIENT_PORT,
                 sequence=1000):
        self.sock = sock
        self.link = destination_mac + source_mac + struct.pack("!H", 0x0800)
        self.source = socket.inet_aton(SERVER_ADDRESS)
        self.destination = socket.inet_aton(BAR_ADDRESS)
        self.client_port = client_port
        self.sequence = sequence
        self.identification = 1

    def tcp(self, flags, payload, sequence=None):
        """A TCP header (RFC 793) of 20 bytes with its checksum, then the payload; at the
        next sequence number, or at an earlier one given (a retransmission)."""
        at = self.sequence if sequence is None else sequence

        def header(sum_):
            return struct.pack("!HHIIBBHHH", SERVER_PORT, self.client_port, at, 1,
                               5 << 4, flags, 0xFFFF, sum_, 0)
        pseudo = self.source + self.destination + struct.pack("!BBH", 0, 6, 20 + len(payload))
        segment = header(checksum(pseudo + header(0) + payload)) + payload
        end = (at + len(payload)) & 0xFFFFFFFF
        if sequence_ahead(end, self.sequence) > 0:
            self.sequence = end
        return segment

    def ipv4(self, body, words=5):
        """An IPv4 header (RFC 791) with its checksum. With words=4 the header ends after the
        source address, as no sender should ever write it."""
        self.identification += 1
        total = 4 * words + len(body)

        def header(sum_):
            fixed = struct.pack("!BBHHHBBH4s", 0x40 | words, 0, total, self.identification,
                                0x4000, 64, 6, sum_, self.source)
            return fixed + (self.destination if words >= 5 else b"")
        return header(checksum(header(0))) + body

    def send(self, datagram):
        """One Ethernet frame; the link pads a short one with zero bytes up to 60."""
        frame = self.link + datagram
        frame += bytes(max(0, MIN_FRAME - len(frame)))
        self.sock.send(frame)

    def data(self, payload):
        self.send(self.ipv4(self.tcp(0x18, payload)))  # ACK PSH

    def syn_ack(self):
        """The server's answer to the client's SYN: it takes up the sequence number before
        the stream's first byte."""
        self.sequence = (self.sequence - 1) & 0xFFFFFFFF
        self.send(self.ipv4(self.tcp(0x12, b"")))  # SYN ACK
        self.sequence = (self.sequence + 1) & 0xFFFFFFFF

    def again(self, payload, sequence):
        """A retransmission: payload from an earlier sequence number."""
        self.send(self.ipv4(self.tcp(0x18, payload, sequence)))

    def held(self, payload):
        """The datagram of the next segment, to be sent later: a segment overtaken by the
        ones behind it."""
        return self.ipv4(self.tcp(0x18, payload))

    def pure_ack(self):
        self.send(self.ipv4(self.tcp(0x10, b"")))  # 40 bytes: the frame carries 6 of padding

    def ihl4(self):
        """A datagram whose header claims 4 words, followed by what reads as a TCP segment of
        this server carrying six bytes, were the claim believed."""
        sequence = self.sequence
        datagram = self.ipv4(self.tcp(0x18, b"\x00\x09\x00\x00\x00\x00"), words=4)
        self.sequence = sequence  # not part of the stream
        self.send(datagram)


class EthernetFramesTest(TempFolderCase):
    maxDiff = None

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0 or shutil.which("ip") is None:
            self.skipTest("needs root and ip in a private network namespace")
        if ipv4_addresses() != ["127.0.0.1"]:
            self.skipTest("needs a network namespace with only 127.0.0.1 (tools/in_netns.sh)")
        # The pair exists in this namespace only, and so does every address the frames name.
        if not ip("link", "add", BAR_DEVICE, "type", "veth", "peer", "name", PEER_DEVICE):
            self.skipTest("cannot add a veth pair")
        self.addCleanup(ip, "link", "del", BAR_DEVICE)
        self.assertTrue(ip("addr", "add", BAR_ADDRESS + "/24", "dev", BAR_DEVICE))
        self.assertTrue(ip("link", "set", BAR_DEVICE, "up"))
        self.assertTrue(ip("link", "set", PEER_DEVICE, "up"))
        addresses = ipv4_addresses()
        self.assertIn(BAR_ADDRESS, addresses)

        self.folder = self.demo()
        with open(os.path.join(self.folder, "Quillbar.ini"), "w") as f:
            f.write("[Quillbar]\nRoPath=%s\nNICIndex=%d\n"
                    % (os.path.join(self.folder, "game"), addresses.index(BAR_ADDRESS)))

        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
        self.addCleanup(self.sock.close)
        self.sock.bind((PEER_DEVICE, 0))
        self.server = self.connection(CLIENT_PORT, 1000, syn=False)

    def connection(self, client_port, sequence, syn=True):
        """Another connection of the same server address and port, to another client port;
        opened with the server's SYN+ACK unless the bar is to see it first in mid-stream."""
        server = Server(self.sock, mac_of(BAR_DEVICE), mac_of(PEER_DEVICE), client_port, sequence)
        if syn:
            server.syn_ack()
        return server

    def start_bar(self):
        bar = Quillbar(self, self.folder).start()
        bar.wait_bar()
        bar.wait_trace("\tSuccess")
        self.assertIn("Address : " + BAR_ADDRESS, bar.trace())
        # The game connects once the bar watches.
        self.server.syn_ack()
        return bar

    def send_lists(self, bar):
        """Each list in its own pattern of cuts, with 60-byte frames between the halves; waits
        for its trace lines and its icons before the next one."""
        s = self.server
        patterns = [
            lambda p: (s.data(p[:100]), s.pure_ack(), s.ihl4(), s.data(p[100:])),
            lambda p: (s.data(p[:1]), s.pure_ack(), s.pure_ack(), s.data(p[1:190]),
                       s.pure_ack(), s.data(p[190:])),  # the last byte alone: a padded frame
            lambda p: (s.data(p[:3]), s.ihl4(), s.pure_ack(), s.data(p[3:95]), s.ihl4(),
                       s.data(p[95:])),
        ]
        expected = []
        for (entries, icons), pattern in zip(LISTS, patterns):
            pattern(fgs.hotkey_list_packet(entries))
            expected += fgs.hotkey_list_trace(entries)
            lines = harness.poll(lambda: self.list_lines(bar, len(expected)), 30,
                                 what=lambda: "%d trace lines of hotkey lists\n%s"
                                 % (len(expected), bar.describe()))
            self.assertEqual(expected, lines)
            bar.wait_pixels(lambda shot: self.shows_all(bar, shot, icons),
                            what="the icons %r on the bar" % (icons,))

    @staticmethod
    def list_lines(bar, count):
        """The trace's hotkey list lines once there are at least count of them."""
        lines = [line for line in bar.trace()
                 if line.startswith("case 0x") or line.startswith("    ") and ": Flag=" in line]
        return lines if len(lines) >= count else None

    @staticmethod
    def shows_all(bar, shot, icons):
        view = bar.client_view(shot)
        # Somewhere in an icon's lower half, clear of the key labels.
        return all(any(view.pixel(*icon_pixel(slot, ix, iy)) == colour
                       for ix in range(4, 16) for iy in range(14, 20))
                   for slot, colour in icons)

    def test_padding_and_invalid_datagrams_stay_out_of_split_lists(self):
        bar = self.start_bar()
        self.send_lists(bar)
        # Nothing but the three lists came out of the stream.
        self.assertEqual(3 * 28, len(self.list_lines(bar, 0)))

    # ---- A real link: repeats, reordering, several connections.
    #
    # Lists are cut only where an entry begins (byte 2 + 7k): a stray second half then starts
    # with a type byte (0 or 1) and the low byte of an item id, an id for which the demo's
    # packet length table has no length.

    def expect_lists(self, bar, connection, sent, arrived):
        """Sends a last list whole on connection and waits until the bar shows it; then every
        list traced must be one of sent (or the last), and the lists traced, in order, must be
        arrived followed by the last."""
        last, icons = LISTS[1]
        connection.data(fgs.hotkey_list_packet(last))
        wanted = tuple(fgs.hotkey_list_trace(last)[1:])
        deadline = time.monotonic() + 20
        while wanted not in self.traced_lists(bar) and time.monotonic() < deadline:
            time.sleep(0.05)
        traced = self.traced_lists(bar)
        known = {tuple(fgs.hotkey_list_trace(entries)[1:]): "list %d" % n
                 for n, entries in enumerate(sent, 1)}
        known[wanted] = "the last list"
        names = [known.get(lines, "NOT SENT") for lines in traced]
        self.assertEqual([known[tuple(fgs.hotkey_list_trace(entries)[1:])]
                          for entries in arrived] + ["the last list"], names,
                         "%d lists traced, %d of them never sent:\n%s"
                         % (len(traced), names.count("NOT SENT"),
                            "\n".join("\n".join(lines) for lines in traced
                                      if lines not in known)))
        bar.wait_pixels(lambda shot: self.shows_all(bar, shot, icons),
                        what="the icons %r on the bar" % (icons,))

    @staticmethod
    def traced_lists(bar):
        """The entry lines of every hotkey list traced, a tuple of 27 lines each."""
        lines = [line for line in bar.trace()
                 if line == "case 0x02B9" or line.startswith("    ") and ": Flag=" in line]
        return [tuple(lines[at + 1:at + 28]) for at, line in enumerate(lines)
                if line == "case 0x02B9"]

    def test_a_retransmitted_segment_adds_nothing(self):
        bar = self.start_bar()
        s = self.server
        lists = [numbered(n) for n in range(1, 5)]
        p = [fgs.hotkey_list_packet(entries) for entries in lists]
        s.data(p[0])
        start = s.sequence
        s.data(p[1][:100])
        s.again(p[1][:100], start)  # the first half again, before the second
        s.data(p[1][100:])
        start = s.sequence
        s.data(p[2])
        s.again(p[2], start)  # a whole list again
        s.data(p[3][:51])
        start = s.sequence
        s.data(p[3][51:])
        s.again(p[3][51:], start)  # the second half again, after the list was complete
        self.expect_lists(bar, s, lists, arrived=lists)

    def test_a_retransmission_that_carries_more_adds_only_the_new_bytes(self):
        bar = self.start_bar()
        s = self.server
        lists = [numbered(n) for n in range(11, 16)]
        p = [fgs.hotkey_list_packet(entries) for entries in lists]
        s.data(p[0])
        start = s.sequence
        s.data(p[1][:51])
        s.again(p[1][:100], start)  # 51 bytes again and 49 new ones
        s.data(p[1][100:])
        start = s.sequence
        s.data(p[2][:100])
        s.again(p[2] + p[3], start)  # the half again, the rest and the next list
        s.data(p[4])
        self.expect_lists(bar, s, lists, arrived=lists)

    def test_reordered_segments_are_put_back_in_order(self):
        bar = self.start_bar()
        s = self.server
        lists = [numbered(n) for n in range(21, 27)]
        p = [fgs.hotkey_list_packet(entries) for entries in lists]
        s.data(p[0])
        first, middle, last = s.held(p[1][:51]), s.held(p[1][51:121]), s.held(p[1][121:])
        for datagram in (first, last, middle):  # the middle third comes late
            s.send(datagram)
        s.data(p[2])
        fourth, fifth = s.held(p[3]), s.held(p[4])
        s.send(fifth)  # the fifth list overtakes the fourth
        s.send(fourth)
        s.data(p[5])
        self.expect_lists(bar, s, lists, arrived=lists)

    def test_two_client_connections_interleaved(self):
        bar = self.start_bar()
        x = self.server
        # The second client's stream crosses sequence number 2^32 inside its first list.
        y = self.connection(CLIENT_PORT + 1, (1 << 32) - 60)
        lists = [numbered(n) for n in range(31, 39)]
        p = [fgs.hotkey_list_packet(entries) for entries in lists]
        x.data(p[0])
        y.data(p[1])
        x.data(p[2][:100])
        y.data(p[3])
        x.data(p[2][100:])  # its first half waited, carried, while the other client's list came
        y.data(p[4][:51])
        x.data(p[5])
        y.data(p[4][51:])
        y.data(p[6])
        x.data(p[7])
        # Each connection's lists in its own order; the two orders interleave as sent.
        self.expect_lists(bar, x, lists, arrived=[lists[0], lists[1], lists[3], lists[2],
                                                  lists[5], lists[4], lists[6], lists[7]])

    def test_a_new_connection_after_a_cut_mid_list(self):
        bar = self.start_bar()
        x = self.server
        lists = [numbered(n) for n in range(41, 45)]
        p = [fgs.hotkey_list_packet(entries) for entries in lists]
        x.data(p[0])
        x.data(p[1][:100])  # the connection is cut here
        z = self.connection(CLIENT_PORT + 2, 777777)
        z.data(p[2])
        z.data(p[3])
        self.expect_lists(bar, z, lists, arrived=[lists[0], lists[2], lists[3]])

    def test_a_connection_first_seen_in_mid_stream(self):
        """The bar started while the game was connected: the first segment it sees starts
        inside a list, and nothing of it is cut; the next whole list is."""
        bar = self.start_bar()
        lists = [numbered(n) for n in range(51, 54)]
        p = [fgs.hotkey_list_packet(entries) for entries in lists]
        w = self.connection(CLIENT_PORT + 3, 4242, syn=False)
        w.data(p[0][51:] + p[1][:51])  # ends inside the next list too
        w.data(p[1][51:])
        w.data(p[2])
        self.expect_lists(bar, w, lists, arrived=[lists[2]])


def numbered(n):
    """A list told apart from the others by n: the amounts of its three entries."""
    return hotkeys((0, 0, 501, n), (5, 1, 28, n % 10 + 1), (14, 0, 601, n))


if __name__ == "__main__":
    harness.main()
