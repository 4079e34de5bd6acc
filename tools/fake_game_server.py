#!/usr/bin/env python3
"""A fake game server for tests: sends one client a scripted stream of game packets.

It listens on 127.0.0.1 at a game server port (default 6900), accepts one client, sends the
script's writes, each as its own TCP segment (TCP_NODELAY and a short pause between writes),
and then keeps the connection open until the client closes it or --linger seconds pass.

The script is a list of steps, given as a JSON file (--script) or as command-line steps.
JSON: a list whose elements are
  [item, ...]                          one write: the items' bytes, sent as one segment
  {"wait": SECONDS}                    a pause
  {"wait_for_file": PATH, "timeout": SECONDS}
                                       waits until PATH exists (a test's signal to go on)
and whose items are
  {"hotkeys": [[type, id, amount], ...]}  a hotkey list, 0x02B9; missing entries are zeros
  {"skill_list": "HEX"}                   a 0x010F packet with this body
  {"variable": ID, "body": "HEX"}         a variable-length packet (id, u16 length, body)
  {"variable": ID, "body_length": N}      the same with N zero bytes of body
  {"fixed": ID, "length": N}              the id and zero bytes up to N bytes in all, such
                                          as 0x02A3 or 0x02BD, whose length a table may lack
  {"raw": "HEX"}                          bytes as they are
IDs are numbers or strings such as "0x02A3". Command-line steps, in order:
  hotkeys:T,I,A/T,I,A/...   skill_list:HEX   variable:ID:BODY_LENGTH   fixed:ID:LENGTH
  raw:HEX   split   wait:SECONDS   wait-for-file:PATH
Items on the command line join the current write until "split", a wait or the end.

As a module: the *_packet functions build packet bytes, parse_steps and load_script turn a
script into actions, and serve runs the server (on_listening is called once it listens).
"""

import argparse
import json
import os
import socket
import struct
import sys
import time

HOTKEY_LIST_ID = 0x02B9
SKILL_LIST_ID = 0x010F
HOTKEY_ENTRY_COUNT = 27


def _id(value):
    """A number, or a text in decimal or with a 0x prefix."""
    if not isinstance(value, str):
        return int(value)
    try:
        return int(value, 0)
    except ValueError:
        return int(value, 10)


def hotkey_list_packet(entries=()):
    """0x02B9: the id, then 27 entries of type (u8), id (s32 LE) and amount (s16 LE)."""
    entries = [tuple(e) for e in entries]
    if len(entries) > HOTKEY_ENTRY_COUNT:
        raise ValueError("a hotkey list holds %d entries" % HOTKEY_ENTRY_COUNT)
    entries += [(0, 0, 0)] * (HOTKEY_ENTRY_COUNT - len(entries))
    out = struct.pack("<H", HOTKEY_LIST_ID)
    for kind, item, amount in entries:
        # Masked, so that -1 gives FF FF FF FF and FF FF as the client would see them.
        out += struct.pack("<BIH", int(kind) & 0xFF, int(item) & 0xFFFFFFFF, int(amount) & 0xFFFF)
    return out


def hotkey_list_trace(entries=()):
    """The trace lines the bar writes when it dispatches hotkey_list_packet(entries): the case
    line, then an entry line each, time stamps left off. Entries within their fields' ranges."""
    entries = [tuple(e) for e in entries]
    entries += [(0, 0, 0)] * (HOTKEY_ENTRY_COUNT - len(entries))
    return ["case 0x02B9"] + ["    %d: Flag=%d : ID=%d : Lv=%d" % (k, t, i, a)
                              for k, (t, i, a) in enumerate(entries)]


def variable_packet(packet_id, body=b""):
    """A variable-length packet: the id, its whole length (u16 LE), then the body."""
    whole = 4 + len(body)
    if whole > 0xFFFF:
        raise ValueError("a variable-length packet holds at most 65535 bytes")
    return struct.pack("<HH", _id(packet_id), whole) + bytes(body)


def skill_list_packet(body=b""):
    return variable_packet(SKILL_LIST_ID, body)


def fixed_packet(packet_id, length, filler=0):
    """The id followed by `filler` bytes up to `length` bytes in all."""
    if length < 2:
        raise ValueError("a packet holds at least its 2-byte id")
    return struct.pack("<H", _id(packet_id)) + bytes([filler]) * (length - 2)


def item_bytes(item):
    """The bytes of one JSON script item."""
    if "hotkeys" in item:
        return hotkey_list_packet(item["hotkeys"])
    if "skill_list" in item:
        return skill_list_packet(bytes.fromhex(item["skill_list"]))
    if "variable" in item:
        if "body" in item:
            return variable_packet(item["variable"], bytes.fromhex(item["body"]))
        return variable_packet(item["variable"], bytes(int(item.get("body_length", 0))))
    if "fixed" in item:
        return fixed_packet(item["fixed"], int(item["length"]))
    if "raw" in item:
        return bytes.fromhex(item["raw"])
    raise ValueError("unknown item: %r" % (item,))


def load_script(steps):
    """Turns JSON steps into actions: ("write", bytes), ("wait", s), ("wait_for_file", path, s)."""
    actions = []
    for step in steps:
        if isinstance(step, list):
            actions.append(("write", b"".join(item_bytes(i) for i in step)))
        elif "wait" in step:
            actions.append(("wait", float(step["wait"])))
        elif "wait_for_file" in step or "wait-for-file" in step:
            path = step.get("wait_for_file", step.get("wait-for-file"))
            actions.append(("wait_for_file", path, float(step.get("timeout", 60))))
        else:
            raise ValueError("unknown step: %r" % (step,))
    return actions


def parse_steps(args):
    """Turns command-line steps into the same actions as load_script."""
    actions = []
    pending = []

    def flush():
        if pending:
            actions.append(("write", b"".join(pending)))
            del pending[:]

    for arg in args:
        name, _, rest = arg.partition(":")
        if name == "split":
            flush()
        elif name == "wait":
            flush()
            actions.append(("wait", float(rest)))
        elif name == "wait-for-file":
            flush()
            actions.append(("wait_for_file", rest, 60.0))
        elif name == "hotkeys":
            triples = [t for t in rest.replace(";", "/").split("/") if t]
            pending.append(hotkey_list_packet([[_id(v) for v in t.split(",")] for t in triples]))
        elif name == "skill_list":
            pending.append(skill_list_packet(bytes.fromhex(rest)))
        elif name == "variable":
            packet_id, _, body_length = rest.partition(":")
            pending.append(variable_packet(packet_id, bytes(int(body_length or 0))))
        elif name == "fixed":
            packet_id, _, length = rest.partition(":")
            pending.append(fixed_packet(packet_id, int(length)))
        elif name == "raw":
            pending.append(bytes.fromhex(rest))
        else:
            raise ValueError("unknown step: %r" % arg)
    flush()
    return actions


def _wait_for_file(path, timeout):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise TimeoutError("%s did not appear within %g s" % (path, timeout))
        time.sleep(0.02)


def serve(actions, port=6900, host="127.0.0.1", pause=0.05, linger=10.0, accept_timeout=30.0,
          on_listening=None):
    """Accepts one client on host:port and plays `actions` to it."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((host, port))
        listener.listen(1)
        listener.settimeout(accept_timeout)
        if on_listening:
            on_listening()
        conn, _ = listener.accept()
    with conn:
        conn.settimeout(None)
        # Every write leaves at once as its own segment instead of waiting to be joined.
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        wrote = False
        for action in actions:
            if action[0] == "write":
                if wrote:
                    time.sleep(pause)
                conn.sendall(action[1])
                wrote = True
            elif action[0] == "wait":
                time.sleep(action[1])
            elif action[0] == "wait_for_file":
                _wait_for_file(action[1], action[2])
        conn.settimeout(linger)
        try:
            while conn.recv(4096):
                pass
        except socket.timeout:
            pass


def main(argv=None):
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog=__doc__.split("\n\n", 1)[1],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=6900, help="port to listen on (6900)")
    parser.add_argument("--script", help="JSON script file; otherwise the command-line steps")
    parser.add_argument("--pause", type=float, default=0.05,
                        help="seconds between two writes (0.05)")
    parser.add_argument("--linger", type=float, default=10.0,
                        help="seconds to keep the connection open after the script (10)")
    parser.add_argument("--accept-timeout", type=float, default=30.0,
                        help="seconds to wait for the client (30)")
    parser.add_argument("steps", nargs="*", help="command-line steps, see below")
    args = parser.parse_args(argv)

    try:
        if args.script:
            with open(args.script, encoding="utf-8") as f:
                actions = load_script(json.load(f))
        else:
            actions = parse_steps(args.steps)
    except (OSError, ValueError) as e:
        parser.error(str(e))

    def listening():
        print("listening on 127.0.0.1:%d" % args.port, flush=True)

    try:
        serve(actions, port=args.port, pause=args.pause, linger=args.linger,
              accept_timeout=args.accept_timeout, on_listening=listening)
    except (OSError, TimeoutError) as e:
        print("fake_game_server: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
