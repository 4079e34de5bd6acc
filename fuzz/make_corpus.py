#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into fuzz/corpus/<target>/ (run it again after a change).

Each seed is a small, readable example of one input format, laid out the way its target reads
its bytes (see the comment at the top of each fuzz_*.cpp). Seeds of findings are kept too.
"""

import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import make_demo_folder  # noqa: E402


def demo_folder_file(name):
    """A file of the project's own demo folder, whole: tables as a real user's folder holds
    them, made here and not taken from the game. tools/sanitizer_tests.sh adds the real game
    tables beside these when they lie beside the clone (../shared/testdata/real)."""
    with tempfile.TemporaryDirectory() as folder:
        make_demo_folder.make(folder, force=True)
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()


def le16(value):
    return struct.pack("<H", value & 0xFFFF)


def le32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


# ---- fuzz_stream ----

def stream_table(count, pattern, overrides):
    """count, 8 pattern codes, then (id, code) overrides; codes as fuzz_stream.cpp decodes them."""
    assert len(pattern) == 8 and len(overrides) < 32
    out = le16(count) + bytes(pattern) + bytes([len(overrides)])
    for packet_id, code in overrides:
        out += le16(packet_id) + bytes([code])
    return out


IN_ORDER = 0    # placing choices for built segments, as fuzz_stream.cpp reads them
REPEAT = 61     # from the start of the connection's last segment
ABSOLUTE = 63   # the LE32 that follows

PLAIN, SYN_FIN, FIN, SYN, RST = 0, 4, 5, 6, 7  # flag choices of built segments


START = 0xFFFFFFC0  # where the built segments of server 0 to client 0 begin


def gap(n):
    """n bytes after the next sequence number (1 to 30)."""
    assert 1 <= n <= 30
    return n


def overlap(n):
    """n bytes before the next sequence number (1 to 30)."""
    assert 1 <= n <= 30
    return 30 + n


def placing(client, sequence, absolute):
    out = bytes([(sequence << 2) | client])
    return out + le32(absolute) if sequence == ABSOLUTE else out


def segment(endpoint, payload, flags=PLAIN, client=0, sequence=IN_ORDER, absolute=0):
    return (bytes([(flags << 2) | endpoint]) + le16(len(payload))
            + placing(client, sequence, absolute) + payload)


def at(endpoint, payload, absolute, flags=PLAIN, client=0):
    """A built segment whose first byte has the sequence number `absolute`."""
    return segment(endpoint, payload, flags, client, ABSOLUTE, absolute)


def syn(endpoint=0, client=0, isn=None):
    """The server's SYN+ACK: at the sender's next number, or at `isn`; the stream's first byte
    follows it."""
    if isn is None:
        return segment(endpoint, b"", SYN, client)
    return at(endpoint, b"", isn, SYN, client)


def padded_segment(endpoint, length, head, fill, client=0, sequence=IN_ORDER, absolute=0,
                   flags=PLAIN):
    """`length` bytes: `head`, then `fill` repeated (the target reads 8 bytes of head, or the
    whole payload when shorter, so the head is filled up to that here)."""
    assert len(head) <= 8
    head = (head + bytes([fill]) * 8)[:min(8, length)]
    return (bytes([0x40 | (flags << 2) | endpoint]) + le16(length)
            + placing(client, sequence, absolute) + head + bytes([fill]))


def raw(datagram):
    return bytes([0x80]) + le16(len(datagram)) + datagram


def direct(payload):
    return bytes([0xC0]) + le16(len(payload)) + payload


def tick(ms):
    """The clock moves on by ms; holes that have waited long enough are given up."""
    return bytes([0xE0]) + le16(ms)


def flood(count, step):
    """The last built segment sent again `count` times, `step` bytes further each time."""
    return bytes([0xF0]) + le16(count) + bytes([step & 0xFF])


def hotkey_list(first_value=500):
    body = b""
    for k in range(27):
        body += bytes([k % 2]) + struct.pack("<i", first_value + k) + struct.pack("<h", k)
    return b"\xB9\x02" + body


def ipv4_tcp(ihl, data_offset, flags, port, payload, protocol=6, total=None, fragment=0,
             padding=0, sequence=0, client_port=50000):
    """total: the Total Length field, the true length unless given; fragment: the flags and
    offset word; padding: zero bytes behind the datagram, as a link layer adds them."""
    ip = bytearray(4 * ihl)
    ip[0] = 0x40 | ihl
    ip[9] = protocol
    ip[12:16] = bytes([192, 168, 7, 12])
    tcp = bytearray(4 * data_offset)
    tcp[0:2] = struct.pack(">H", port)
    tcp[2:4] = struct.pack(">H", client_port)
    tcp[4:8] = struct.pack(">I", sequence & 0xFFFFFFFF)
    tcp[12] = data_offset << 4
    tcp[13] = flags
    datagram = bytes(ip) + bytes(tcp) + payload
    ip[2:4] = struct.pack(">H", len(datagram) if total is None else total)
    ip[6:8] = struct.pack(">H", fragment)
    return bytes(ip) + bytes(tcp) + payload + bytes(padding)


NO_LENGTH = 0x00
VARIABLE = 0xFF
HOTKEYS = 0xF0  # 191
GAME_TABLE = stream_table(999, [NO_LENGTH] * 8,
                          [(0x02B9, HOTKEYS), (0x010F, VARIABLE), (0x0080, 7), (0x0081, 3),
                           (0x02A3, 6), (0x02BD, VARIABLE), (0x0195, VARIABLE)])
# The game's table and a packet 0x0101 of 200 bytes, so that a padding of 0x01 bytes is whole
# packets: large early segments that can be cut out of step.
BULK_TABLE = stream_table(999, [NO_LENGTH] * 8,
                          [(0x02B9, HOTKEYS), (0x0081, 3), (0x0101, 200)])
# Every id a packet of 2 bytes: any even run of bytes is whole packets.
PAIRS_TABLE = stream_table(999, [2] * 8, [])


def stream_seeds():
    hotkeys = hotkey_list()
    second = hotkey_list(900)
    both = hotkeys + second
    skill_list = b"\x0F\x01\x08\x00\xAA\xBB\xCC\xDD"

    # In step from the server's SYN+ACK, the stream cut across segments.
    yield "hotkey_list_over_two_segments", (
        GAME_TABLE + syn(isn=START - 1) + segment(0, hotkeys[:100])
        + segment(0, hotkeys[100:] + skill_list))
    # Out of step: a segment of whole packets only is cut by itself.
    yield "skipped_ids_then_a_packet", (
        GAME_TABLE + segment(1, b"\xA3\x02\x01\x02\x03\x04" + b"\xBD\x02\x05\x00\x01"
                             + b"\x81\x00\x09"))
    yield "flags_on_several_connections", (
        GAME_TABLE + segment(0, b"\x80\x00\x01\x02") + segment(2, b"\x81\x00\x09")
        + segment(0, b"\x81\x00\x09", flags=FIN) + segment(1, b"\x81\x00", flags=SYN)
        + segment(1, b"\x81\x00", flags=RST) + segment(3, b"\x81\x00\x09") + segment(2, b"")
        + segment(2, b"\x81\x00\x09", flags=SYN_FIN, client=1))
    yield "raw_headers_with_options_and_truncations", (
        GAME_TABLE + raw(ipv4_tcp(6, 8, 0x18, 6900, b"\x81\x00\x09"))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, b"\x81\x00\x09", protocol=17))
        + raw(ipv4_tcp(5, 15, 0x18, 5121, b"\x81\x00\x09"))
        + raw(ipv4_tcp(15, 5, 0x10, 6121, b"")[:70])
        + raw(ipv4_tcp(5, 5, 0x18, 6900, b"")[:39]) + raw(b"")
        # IPv6's version, a Total Length short of the IPv4 header, a TCP header shorter than
        # 20 bytes, one longer than the datagram.
        + raw(b"\x65" + ipv4_tcp(5, 5, 0x18, 6900, b"\x81\x00\x09")[1:])
        + raw(ipv4_tcp(5, 5, 0x18, 6900, b"\x81\x00\x09", total=19))
        + raw(ipv4_tcp(5, 4, 0x18, 6900, b"\x81\x00\x09\x81\x00\x09"))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, b"\x81\x00\x09")[:32] + b"\xF0"
              + ipv4_tcp(5, 5, 0x18, 6900, b"\x81\x00\x09")[33:]))
    yield "direct_payloads_variable_lengths", (
        GAME_TABLE + direct(b"\x0F\x01\x08") + direct(b"\x00\xAA\xBB\xCC\xDD")
        + direct(b"\x95\x01\x03\x00") + direct(b"\x95\x01\x00\x00") + direct(b"\x81")
        + direct(b"\x00\x09") + direct(b""))
    yield "carry_grows_until_it_overflows", (
        GAME_TABLE + syn(isn=START - 1) + padded_segment(0, 40000, b"\x95\x01\xFF\xFF", 0x11)
        + padded_segment(0, 25531, b"", 0x11) + padded_segment(0, 30000, b"\x95\x01\xFF\xFF", 0x22)
        + padded_segment(0, 40000, b"", 0x22) + segment(0, b"\x81\x00\x09"))
    yield "small_table_with_minus_one_zero_and_one", (
        stream_table(3, [VARIABLE, NO_LENGTH, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06], [])
        + direct(b"\x00\x00\x05\x00\x01" + b"\x02\x00") + direct(b"\x01\x00") + direct(b"\x03\x00"))
    yield "empty_table", (stream_table(0, [0] * 8, []) + segment(0, b"\x81\x00\x09")
                          + syn(client=1) + segment(0, b"\x81\x00\x09", client=1))
    yield "lengths_beyond_the_carry", (
        stream_table(999, [0xF1, 0xF2, 0xF3, 0xF4, HOTKEYS, VARIABLE, 2, 4], [])
        + syn(isn=START - 1) + padded_segment(0, 60000, b"\x01\x00", 0)
        + padded_segment(0, 6000, b"", 0) + direct(b"\x00\x00")
        + padded_segment(0, 65495, b"\x00\x00", 0))
    # Ethernet pads a 40-byte acknowledgement with 6 zero bytes; none of the datagrams between
    # the halves may add a byte to the list.
    yield "padding_and_invalid_datagrams_inside_a_hotkey_list", (
        GAME_TABLE + raw(ipv4_tcp(5, 5, 0x12, 6900, b"", padding=6, sequence=-1))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, hotkeys[:100]))
        + raw(ipv4_tcp(5, 5, 0x10, 6900, b"", padding=6, sequence=100))
        + raw(ipv4_tcp(4, 5, 0x18, 6900, bytes(6), sequence=100))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, bytes(6), total=39, sequence=100))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, bytes(6), total=47, sequence=100))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, bytes(6), fragment=0x2000, sequence=100))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, bytes(6), fragment=0x0017, sequence=100))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, hotkeys[100:] + b"\x81\x00", padding=1,
                       sequence=100)))
    # Sequence numbers. The built segments of server 0 to client 0 start at START.
    yield "repeats_inside_hotkey_lists", (
        GAME_TABLE + syn(isn=START - 1) + segment(0, hotkeys[:100])
        + segment(0, hotkeys[:100], sequence=REPEAT)
        + segment(0, hotkeys[:150], sequence=REPEAT) + segment(0, hotkeys[150:] + skill_list)
        + segment(0, skill_list[4:] + hotkeys, sequence=overlap(4))
        + segment(0, hotkeys[180:], sequence=overlap(11)))
    yield "two_clients_of_one_server_interleaved", (
        GAME_TABLE + syn(client=0) + syn(client=1) + syn(client=3)
        + segment(0, hotkeys[:100], client=0) + segment(0, hotkeys, client=1)
        + segment(0, b"", client=1) + segment(0, hotkeys[100:], client=0)
        + segment(0, hotkeys, client=0) + segment(0, hotkeys[:7], client=3)
        + segment(0, b"", client=2) + segment(0, hotkeys[7:], client=3))
    yield "sequence_wrap_and_half_way", (
        GAME_TABLE + syn(isn=START - 1) + segment(0, hotkeys[:40]) + segment(0, hotkeys[40:])
        + segment(0, hotkeys, sequence=62) + segment(0, hotkeys, sequence=REPEAT)
        + at(0, hotkeys, START + 40 + 0x80000000) + at(0, hotkeys, START + 191 + 0x7FFFFFFF)
        + at(0, hotkeys, START + 191 + 0x7FFFFFF0) + at(0, hotkeys, START + 191 + 0x7FFFFF00))
    yield "raw_segments_reordered_and_another_client", (
        GAME_TABLE + raw(ipv4_tcp(5, 5, 0x12, 6900, b"", sequence=0xFFFFFFEF))
        + raw(ipv4_tcp(5, 5, 0x12, 6900, b"", sequence=6, client_port=50001))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, hotkeys[:50], sequence=0xFFFFFFF0))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, hotkeys[100:], sequence=0xFFFFFFF0 + 100))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, hotkeys[50:100], sequence=0xFFFFFFF0 + 50))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, hotkeys, sequence=7, client_port=50001))
        + raw(ipv4_tcp(5, 5, 0x18, 6900, hotkeys, sequence=0xFFFFFFF0 + 191)))
    # Found by fuzzing: a table length of 1 was cut as a one-byte packet.
    yield "finding_fixed_length_of_one", (
        stream_table(255, [0x01, 0, 0, 0, 0, 0, 0, 0x04], []) + padded_segment(2, 228, b"", 0)
        + syn(2) + padded_segment(2, 228, b"", 0))

    # Early segments wait for the late ones.
    # A second connection has two holes: the first is filled after a second, and the wait for
    # the second starts then, so it is not given up two and a half seconds later.
    yield "hole_filled_by_a_retransmission", (
        GAME_TABLE + syn(isn=START - 1) + segment(0, both[:150]) + at(0, both[250:], START + 250)
        + tick(1000) + at(0, both[200:300], START + 200) + at(0, both[150:250], START + 150)
        + segment(0, skill_list)
        + syn(isn=START - 1, client=1) + at(0, both[:100], START, client=1)
        + at(0, both[150:250], START + 150, client=1) + at(0, both[300:], START + 300, client=1)
        + tick(1000) + at(0, both[100:150], START + 100, client=1) + tick(2500)
        + at(0, both[250:300], START + 250, client=1))
    yield "swapped_segments", (
        GAME_TABLE + syn(isn=START - 1) + at(0, both[191:], START + 191)
        + at(0, both[:191], START) + at(0, skill_list[4:], START + 386)
        + at(0, skill_list[:4], START + 382))
    # The hole at 50 is given up after three seconds, not a millisecond sooner: the held rest
    # of the first list is dropped, the held second list is whole packets and is cut.
    yield "hole_given_up_by_age", (
        GAME_TABLE + syn(isn=START - 1) + segment(0, both[:50])
        + at(0, both[100:191], START + 100) + at(0, both[191:], START + 191)
        # A second connection's FIN waits behind its hole, and ends it when it is given up; a
        # third one's carried half list is dropped, and nothing after the hole is whole.
        + syn(isn=START - 1, client=1) + at(0, both[:50], START, client=1)
        + at(0, both[100:191], START + 100, flags=FIN, client=1)
        + syn(isn=START - 1, client=2) + at(0, both[:50], START, client=2)
        + at(0, both[100:150], START + 100, client=2)
        + tick(2999) + tick(1) + segment(0, skill_list) + at(0, hotkeys, START + 500)
        + tick(3000) + segment(0, hotkeys, sequence=IN_ORDER))
    # Four early segments of 60000 bytes and one of 21504 fill the connection's bound to the
    # byte; 200 bytes more do not fit.
    # When the hole is given up the held segments are cut out of step up to the server's FIN,
    # which ends the connection; the next data takes it up again.
    bulk = [(START + 1003 + 60000 * k, 60000, PLAIN) for k in range(4)] + [
        (START + 241003, 21504, FIN), (START + 262507, 200, PLAIN)]
    yield "hole_given_up_by_the_byte_bound", (
        BULK_TABLE + syn(isn=START - 1) + segment(0, b"\x81\x00\x09")
        + b"".join(padded_segment(0, length, b"", 0x01, sequence=ABSOLUTE, absolute=first,
                                  flags=flags)
                   for first, length, flags in bulk)
        + segment(0, b"\x81\x00\x09"))
    # Four connections hold four of those 60000 each; a fifth fills the table's bound in all
    # to the byte, and its next 200 bytes give its hole up.
    yield "bound_in_all_over_five_connections", (
        BULK_TABLE + b"".join(
            syn(endpoint, client, isn=START - 1)
            + b"".join(padded_segment(endpoint, 60000, b"", 0x01, client=client,
                                      sequence=ABSOLUTE, absolute=START + 1 + 60000 * k)
                       for k in range(1, 5))
            for endpoint, client in [(0, 0), (0, 1), (0, 2), (0, 3)])
        + syn(1, 0, isn=START - 1)
        + b"".join(padded_segment(1, length, b"", 0x01, sequence=ABSOLUTE, absolute=first)
                   for first, length in [(START + 60001, 60000), (START + 120001, 26272),
                                         (START + 146273, 200)])
        + tick(3000))
    # Started while the game was connected: the first segment starts inside a packet and a
    # walk from its start would read a hotkey list. Nothing is cut until a segment of whole
    # packets comes.
    yield "pick_up_in_mid_stream", (
        GAME_TABLE + segment(0, b"\xB9\x02" + hotkeys[2:] + skill_list[:5])
        + segment(0, skill_list[5:]) + segment(0, skill_list + hotkeys)
        + segment(0, hotkeys[:100]) + segment(0, hotkeys[100:])
        # Out of step again (the table does not know 0x0300), then a gap is not waited for.
        + segment(0, b"\x00\x03") + segment(0, skill_list, sequence=gap(5)))
    # A SYN+ACK sent again after data changes nothing; one behind the old stream starts it
    # afresh, and so does a reconnect far ahead of it.
    yield "syn_ack_restart_and_its_retransmission", (
        GAME_TABLE + syn(isn=START - 1) + segment(0, hotkeys[:100]) + syn(isn=START - 1)
        + at(0, hotkeys[100:], START + 100) + syn(isn=START - 5000) + segment(0, hotkeys[:120])
        + syn(isn=START - 5000) + segment(0, hotkeys)
        + at(0, skill_list, START - 4999 + 191) + syn(isn=0x12345678)
        + segment(0, hotkeys, flags=SYN))
    yield "fin_with_data", (
        GAME_TABLE + segment(2, b"", flags=FIN, client=3) + syn(isn=START - 1) + segment(0, hotkeys[:100])
        + segment(0, hotkeys[100:], flags=FIN) + segment(0, hotkeys[100:], sequence=REPEAT)
        + segment(0, skill_list)
        # A FIN ahead of a hole, with data and without.
        + syn(client=1) + segment(0, hotkeys[:100], client=1)
        + at(0, hotkeys[150:], START - 7 + 1 + 150, flags=FIN, client=1)
        + at(0, hotkeys[100:150], START - 7 + 1 + 100, client=1)
        + syn(client=2) + segment(0, b"", flags=FIN, client=2, sequence=gap(3))
        + at(0, b"\x81\x00\x09", START - 14 + 1, client=2))
    yield "rst", (
        GAME_TABLE + syn(isn=START - 1) + segment(0, hotkeys[:100]) + segment(0, b"", flags=RST)
        + segment(0, hotkeys[100:]) + segment(0, skill_list) + segment(0, b"", flags=RST, client=3)
        + syn(client=1) + segment(0, b"\x81\x00\x09", client=1, sequence=gap(5))
        + segment(0, b"", flags=RST, client=1) + tick(5000))
    # Eight connections fill the table; a pure acknowledgement is no activity, so the ninth
    # takes the place of the first. An ended connection's place is taken before any other, the
    # least recently active first, and a late repeat of its last segment counts as activity.
    yield "ninth_connection_evicts_the_least_recently_active", (
        GAME_TABLE
        + b"".join(syn(endpoint, client) for endpoint in (0, 1) for client in range(4))
        + segment(0, hotkeys[:50], client=1, sequence=gap(9))
        + b"".join(segment(endpoint, hotkeys[:100], client=client)
                   for endpoint in (0, 1) for client in range(4) if (endpoint, client) != (0, 0))
        + segment(0, b"", client=0) + syn(2, 0) + segment(0, hotkeys[100:], client=0)
        + segment(1, b"", flags=RST, client=3) + syn(2, 1) + segment(1, hotkeys[100:], client=2)
        + segment(1, hotkeys[100:], flags=FIN, client=0) + segment(1, b"", flags=RST, client=1)
        + at(1, hotkeys[:100], START - 7 * 5 + 1, client=1) + syn(2, 2))
    # Tiny segments, each one byte further, each held at its own charge until the
    # connection's bound gives the hole up; then the same backwards up to the expected byte.
    yield "flood_of_tiny_early_segments", (
        PAIRS_TABLE + syn(isn=START - 1) + segment(0, b"\x01", sequence=gap(2))
        + flood(2100, 1) + syn(client=1) + segment(0, b"\x02", client=1, sequence=gap(30))
        + flood(40, -1))


# ---- fuzz_hotkey_list ----

def hotkey_seeds():
    packet = hotkey_list()
    yield "list_of_191", packet
    yield "list_with_a_longer_table_length", packet + bytes(9)
    yield "one_byte_short", packet[:190]
    odd = bytearray(packet)
    odd[2 + 7 * 3:2 + 7 * 4] = b"\x80\xFF\xFF\xFF\xFF\xFF\xFF"
    odd[2 + 7 * 26:2 + 7 * 27] = b"\x01\x00\x00\x00\x80\x00\x80"
    yield "extreme_values", bytes(odd)
    yield "empty", b""


# ---- fuzz_profile ----

def profile_seed(section, key, value, file_bytes):
    return bytes([len(section), len(key), len(value)]) + section + key + value + file_bytes


SETTINGS = (b"[Quillbar]\r\nRoPath=C:\\Program Files\\Gravity\\RagnarokOnline\r\n"
            b"StayOnTop=0\r\nNICIndex=-1\r\n")
SKILLS = (b"; skill tables\n[ID2STR]\n1=BS_ADRENALINE\n28=AL_HEAL\n\n[ID2NAME]\n28=Heal\n"
          b"29=Increase Agility=AGI\n")


def profile_seeds():
    yield "settings_replace_a_key", profile_seed(b"Quillbar", b"NICIndex", b"2", SETTINGS)
    yield "settings_add_a_key", profile_seed(b"Quillbar", b"NewKey", b" spaced value ", SETTINGS)
    yield "new_file", profile_seed(b"Quillbar", b"RoPath",
                                   b"C:\\Program Files\\Gravity\\RagnarokOnline", b"")
    yield "section_missing", profile_seed(b"Other", b"k", b"v", SKILLS)
    yield "first_of_two_sections_ignoring_case", profile_seed(
        b"id2str", b"28", b"al_heal", SKILLS + b"[ID2STR]\n28=second\n")
    yield "duplicates_comments_blanks", profile_seed(
        b"s", b"Key", b"new",
        b"top=1\n[s]\n key = a \n;Key=comment\n\n KEY=b\nnoequals\n[t]\nKey=t\n")
    yield "lone_cr_and_no_final_line_end", profile_seed(b"s", b"k", b"v", b"[s]\ra=1\rb=2")
    yield "nul_inside_a_line", profile_seed(b"s", b"k", b"v", b"[s]\nk\x00=hidden\nz=1\n")
    yield "refused_key_with_equals", profile_seed(b"s", b"a=b", b"v", b"[s]\na=1\n")
    yield "refused_value_with_line_end", profile_seed(b"s", b"k", b"v\r\n[x]", b"[s]\n")
    yield "bracket_line_without_close", profile_seed(b"s", b"[k", b"v", b"[s]\n[notasection\n")


# ---- fuzz_packet_lengths ----

def packet_length_seeds():
    yield "minus_one_and_zero", b"0,0,-1\n"
    yield "two_lines_crlf", b"10,20\r\n30"
    yield "comments_and_commas", b"# comment\n  # indented\n,1,,\n,,,\n\n#x\r\r7"
    yield "numbers_beyond_32_bits", b"99999999999,-99999999999,-5,+7,\t8x, 9 9 ,abc\n"
    yield "more_than_999", (",".join(str(i % 300 - 1) for i in range(1200)) + "\n").encode()
    yield "hotkey_list_entry", (",".join(["0"] * 697 + ["191", "-1"]) + "\n").encode()
    yield "demo_folder_table", demo_folder_file("PacketLength.txt")


# ---- fuzz_item_names ----

def item_name_seeds():
    yield "game_lines", b"501#Red_Potion#\n502#Orange_Potion#\r\n12#Apple#xyz\n12#Apple#\t\n"
    yield "odd_lines", b"x12#Apple#\n//12#Apple#\n#12#Apple#\n12#Apple\n12##\nApple#12#\r12#A#B#"
    yield "bom_and_code_page_bytes", b"\xEF\xBB\xBF1#a#\n1292#\xB0\xA1\xB3\xAA#\n\r\r9999#x#"
    yield "empty", b""
    yield "demo_folder_names", demo_folder_file("idnum2itemdisplaynametable.txt")


# ---- fuzz_registry_file ----

def registry_seed(name, win64, timestamp, text):
    return bytes([len(name)]) + name + bytes([1 if win64 else 0]) + le32(timestamp) + text


SYSTEM_REG = (
    b"WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
    b"[Software\\\\Wow6432Node\\\\Gravity Soft\\\\Ragnarok] 1700000000\n#time=1da0000\n"
    b"\"SKINNAME\"=\"default\"\n@=\"x\"\n\"Num\"=dword:00000010\n"
    b"\"Bin\"=hex:01,02,\\\n  03,04\n\"Multi\"=hex(7):41,00,00,00,00,00\n"
    b"\"Exp\"=str(2):\"%SystemRoot%\\\\x\"\n\"Esc\"=\"a\\\\\\\"b\\x00e9\\0\\xd83d\\xde00\"\n"
    b"[Software\\\\Classes\\\\\\[x\\]] 1\n")


def registry_seeds():
    yield "skin_key_found", registry_seed(b"Software\\Gravity Soft\\Ragnarok", True, 1700000000,
                                          SYSTEM_REG)
    yield "key_added", registry_seed(b"Software\\Gravity Soft\\New [\xC3\xA9]\x01", True, 5,
                                     SYSTEM_REG)
    yield "win32_crlf", registry_seed(
        b"Software\\X", False, 0,
        b"WINE REGISTRY Version 2\r\n[Software\\\\X] 1\r\n\"A\"=\"b\"\r\n")
    yield "unfinished_hex_no_final_newline", registry_seed(
        b"K", False, 1, b"WINE REGISTRY Version 2\n[K] 1\n\"A\"=hex:01,\\")
    yield "no_header", registry_seed(b"K", False, 1, b"REGEDIT4\n[K]\n")
    yield "broken_key_lines", registry_seed(
        b"\xFF\xFEbad utf8", False, -1,
        b"WINE REGISTRY Version 2\n[unterminated\n\"orphan\"=\"v\"\n"
        b"[a\\x] 2\n[A\\X] 3\n\"v\"=dword:1\n")


# ---- fuzz_win_path ----

def win_path_seed(prefix, path):
    return bytes([len(prefix)]) + prefix + path


def win_path_seeds():
    yield "game_folder", win_path_seed(
        b"/root/.wine", b"C:\\Program Files\\Gravity\\RagnarokOnline\\skin\\default\\back.bmp")
    yield "relative_file", win_path_seed(b"/home/u/.wine", b".\\Quillbar.ini")
    yield "drive_root_only", win_path_seed(b"/p//", b"d:")
    yield "forward_slashes_and_root_prefix", win_path_seed(b"/", b"Z:/tmp/x")
    yield "drive_relative_keeps_shape", win_path_seed(b"/p", b"C:name\\x")
    yield "resolve_case", win_path_seed(b"/p", b"DATA\\TEXTURE\\skin\\back.bmp")
    yield "resolve_through_link", win_path_seed(b"", b"link\\file.ini")
    yield "missing_rest_kept", win_path_seed(b"", b"mixed/case/nothing/here//")


# ---- fuzz_bmp_check ----

def bmp(width, height, bpp, pixels, compression=0, palette=b"", colours=0, info_size=40,
        masks=b""):
    """A BMP file: 14-byte file header, an info header of info_size bytes (BITMAPINFOHEADER and
    its longer successors), bit-field masks, palette, then the pixel bytes as given."""
    if info_size > 40:
        # The V4 and V5 headers begin with the colour masks; the rest of them stays zero.
        assert not masks or info_size >= 56
        extra = (masks + bytes(info_size - 40))[:info_size - 40]
        masks = b""
    else:
        extra = b""
    offset = 14 + info_size + len(masks) + len(palette)
    info = (le32(info_size) + le32(width) + le32(height) + le16(1) + le16(bpp) +
            le32(compression) + le32(len(pixels)) + le32(2835) + le32(2835) + le32(colours) +
            le32(0) + extra)
    head = b"BM" + le32(offset + len(pixels)) + le32(0) + le32(offset)
    return head + info + masks + palette + pixels


def grey_palette(count, entry=4):
    return b"".join(bytes([i * 255 // max(count - 1, 1)] * 3) + b"\0" * (entry - 3)
                    for i in range(count))


def core_bmp(width, height, bpp, pixels, palette=b""):
    """The OS/2 BITMAPCOREHEADER form: 12-byte header, 16-bit sizes, 3-byte palette entries."""
    offset = 14 + 12 + len(palette)
    head = b"BM" + le32(offset + len(pixels)) + le32(0) + le32(offset)
    return head + le32(12) + le16(width) + le16(height) + le16(1) + le16(bpp) + palette + pixels


def bmp_seeds():
    masks565 = le32(0xF800) + le32(0x07E0) + le32(0x001F)
    masks8888 = le32(0x00FF0000) + le32(0x0000FF00) + le32(0x000000FF) + le32(0xFF000000)
    yield "mono_8x8", bmp(8, 8, 1, bytes([0xAA, 0, 0, 0, 0x55, 0, 0, 0] * 4),
                          palette=grey_palette(2))
    yield "nibbles_8x4", bmp(8, 4, 4, bytes(range(16)), palette=grey_palette(16))
    yield "bytes_4x4_full_palette", bmp(4, 4, 8, bytes(range(16)), palette=grey_palette(256))
    yield "bytes_4x4_four_colours", bmp(4, 4, 8, bytes([0, 1, 2, 3] * 4),
                                        palette=grey_palette(4), colours=4)
    yield "rgb555_4x4", bmp(4, 4, 16, bytes(range(32)))
    yield "rgb565_bit_fields_4x2", bmp(4, 2, 16, bytes(range(16)), compression=3,
                                       masks=masks565)
    yield "bgrx_top_down_3x3", bmp(3, -3, 32, bytes(range(36)))
    yield "bgr_top_down_3x2", bmp(3, -2, 24, bytes(range(24)))
    yield "argb_v4_header_2x2", bmp(2, 2, 32, bytes(range(16)), compression=3, info_size=108,
                                    masks=masks8888)
    yield "argb_v5_header_2x2", bmp(2, 2, 32, bytes(range(16)), compression=3, info_size=124,
                                    masks=masks8888)
    # Run-length data: a run, a literal stretch, a move along the row, end of line, end of
    # image.
    yield "rle8_6x4", bmp(6, 4, 8, bytes([3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 0, 2, 5,
                                          0, 0, 0, 1]),
                          compression=1, palette=grey_palette(8), colours=8)
    yield "rle4_6x4", bmp(6, 4, 4, bytes([3, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 0,
                                          2, 0x66, 0, 0, 0, 1]),
                          compression=2, palette=grey_palette(16))
    # A finding: a literal stretch past the first row's end, which the loader wrote outside
    # the image.
    yield "rle4_literal_past_the_row_end", bmp(6, 4, 4, bytes([4, 0x12, 0, 3, 0x34, 0x50, 0, 0,
                                                               0, 2, 1, 1, 2, 0x66, 0, 0, 0, 1]),
                                               compression=2, palette=grey_palette(16))
    yield "core_header_bytes_4x2", core_bmp(4, 2, 8, bytes(range(8)), grey_palette(256, 3))
    # The colour table follows the whole info header, whatever its size, and the bit-field
    # masks lie inside a header of 56 bytes or more.
    yield "bytes_6x4_four_colours_42_byte_header", bmp(6, 4, 8, bytes([0, 1, 2, 3, 3, 2, 0, 0] * 4),
                                                       palette=grey_palette(4), colours=4,
                                                       info_size=42)
    yield "rgb565_v3_header_4x2", bmp(4, 2, 16, bytes(range(16)), compression=3, info_size=56,
                                      masks=masks565)
    # A finding: a 42-byte header whose pixels are announced where the decoder still reads the
    # colour table; the decoder then looked up indices the check had never seen.
    yield "table_behind_a_42_byte_header", bytes.fromhex(
        "424d5600000000000000460000002a00000006000000040000000100080000000000a6000000e7f4ffff"
        "130b000004000000988ffffe5500ff56b1b1b1fd95000000000000000000000000000095000000000000"
        "0000000000000000000000000000000000000000000000000000b7b7b7b7000000000000000000000000"
        "000000000000b7b7b7b7b7df00")


SEEDS = {
    "fuzz_stream": stream_seeds,
    "fuzz_hotkey_list": hotkey_seeds,
    "fuzz_profile": profile_seeds,
    "fuzz_packet_lengths": packet_length_seeds,
    "fuzz_item_names": item_name_seeds,
    "fuzz_registry_file": registry_seeds,
    "fuzz_win_path": win_path_seeds,
    "fuzz_bmp_check": bmp_seeds,
}


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
