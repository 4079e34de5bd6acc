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

With --client it also plays the game client: once it listens, it connects to itself on
loopback, reads the script's bytes and closes, so that one command plays both ends.

Exit status: 0 once the client's TCP has acknowledged every byte of the script, even if the
client then closed the connection with the bytes unread; 1 when they were not delivered (no
client, or it went away first); 2 for a script that cannot be played. Each failure is one line
on standard error.

As a module: the *_packet functions build packet bytes, parse_steps and load_script turn a
script into actions (a ScriptError names the step that cannot be played), and serve runs the
server (on_listening is called once it listens).
"""

import argparse
import fcntl
import json
import os
import socket
import struct
import sys
import termios
import threading
import time

HOTKEY_LIST_ID = 0x02B9
SKILL_LIST_ID = 0x010F
HOTKEY_ENTRY_COUNT = 27
TCP_CLOSE = 7  # tcpi_state of a connection that is over (reset, or both sides closed)


class ScriptError(ValueError):
    """A script that cannot be played. The message is one line and names the step."""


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
    entries = list(entries)
    if len(entries) > HOTKEY_ENTRY_COUNT:
        raise ValueError("a hotkey list holds %d entries" % HOTKEY_ENTRY_COUNT)
    for e in entries:
        if not isinstance(e, (list, tuple)) or len(e) != 3:
            raise ValueError("a hotkey entry is [type, id, amount], not %s"
                             % json.dumps(e, default=repr))
    entries = [tuple(e) for e in entries]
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
    if not isinstance(item, dict):
        raise ValueError("an item is an object such as {\"hotkeys\": [...]}, not %s"
                         % json.dumps(item))
    if "hotkeys" in item:
        if not isinstance(item["hotkeys"], list):
            raise ValueError("\"hotkeys\" takes a list of [type, id, amount] entries")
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
    raise ValueError("unknown item: %s" % json.dumps(item))


def _seconds(value):
    seconds = float(value)
    if not seconds >= 0:  # also false for NaN
        raise ValueError("a time is a number of seconds from 0 up, not %s" % json.dumps(value))
    return seconds


def _step_action(step):
    if isinstance(step, list):
        return ("write", b"".join(item_bytes(i) for i in step))
    if not isinstance(step, dict):
        raise ValueError("a step is a list of items or an object, not %s" % json.dumps(step))
    if "wait" in step:
        return ("wait", _seconds(step["wait"]))
    if "wait_for_file" in step or "wait-for-file" in step:
        path = step.get("wait_for_file", step.get("wait-for-file"))
        if not isinstance(path, str):
            raise ValueError("\"wait_for_file\" takes a path, not %s" % json.dumps(path))
        return ("wait_for_file", path, _seconds(step.get("timeout", 60)))
    if set(step) & {"hotkeys", "skill_list", "variable", "fixed", "raw"}:
        raise ValueError("an item is written inside a list: [%s]" % json.dumps(step))
    raise ValueError("unknown step")


def _reason(error):
    """One line saying what was wrong with a step."""
    if isinstance(error, KeyError):
        return "%s is missing" % json.dumps(error.args[0])
    return " ".join(str(error).split())


# The exceptions that building a step's bytes raises for a value of the wrong kind or range.
_STEP_ERRORS = (TypeError, KeyError, ValueError, OverflowError, struct.error)


def load_script(steps):
    """Turns JSON steps into actions: ("write", bytes), ("wait", s), ("wait_for_file", path, s)."""
    if not isinstance(steps, list):
        raise ScriptError("a script is a JSON list of steps, not %s" % json.dumps(steps)[:60])
    actions = []
    for number, step in enumerate(steps, 1):
        try:
            actions.append(_step_action(step))
        except _STEP_ERRORS as e:
            text = json.dumps(step)
            raise ScriptError("step %d (%s): %s"
                              % (number, text if len(text) <= 60 else text[:57] + "...",
                                 _reason(e))) from None
    return actions


def load_script_file(path):
    """Reads a JSON script file; a file that cannot be read or played raises ScriptError."""
    try:
        with open(path, encoding="utf-8") as f:
            steps = json.load(f)
    except OSError as e:
        raise ScriptError("%s: %s" % (path, e.strerror or e)) from None
    except ValueError as e:  # not JSON, or not UTF-8
        raise ScriptError("%s: not a JSON script: %s" % (path, _reason(e))) from None
    try:
        return load_script(steps)
    except ScriptError as e:
        raise ScriptError("%s: %s" % (path, e)) from None


def _command_line_step(arg, pending, actions, flush):
    name, _, rest = arg.partition(":")
    if name == "split":
        flush()
    elif name == "wait":
        flush()
        actions.append(("wait", _seconds(rest)))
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
    elif arg.endswith(".json") or arg.lstrip()[:1] in ("[", "{"):
        raise ValueError("unknown step; a JSON script is given as a file with --script FILE")
    else:
        raise ValueError("unknown step")


def parse_steps(args):
    """Turns command-line steps into the same actions as load_script."""
    actions = []
    pending = []

    def flush():
        if pending:
            actions.append(("write", b"".join(pending)))
            del pending[:]

    for arg in args:
        try:
            _command_line_step(arg, pending, actions, flush)
        except _STEP_ERRORS as e:
            raise ScriptError("step %r: %s" % (arg, _reason(e))) from None
    flush()
    return actions


def script_length(actions):
    """The number of bytes that the actions write."""
    return sum(len(a[1]) for a in actions if a[0] == "write")


def _wait_for_file(path, timeout):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise TimeoutError("%s did not appear within %g s" % (path, timeout))
        time.sleep(0.02)


def _unacknowledged(conn):
    """Bytes written to the connection that the client's TCP has not acknowledged (SIOCOUTQ,
    which is TIOCOUTQ's number)."""
    return struct.unpack("i", fcntl.ioctl(conn.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]


def _connection_over(conn):
    """True once the connection can acknowledge nothing more: reset, or closed on both sides."""
    return conn.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0] == TCP_CLOSE


def _wait_acknowledged(conn, timeout):
    """Waits until the client's TCP has acknowledged every byte written; returns the number
    of bytes still unacknowledged at the end (0 when all arrived)."""
    deadline = time.monotonic() + timeout
    while True:
        left = _unacknowledged(conn)
        if left == 0 or _connection_over(conn) or time.monotonic() > deadline:
            return left
        time.sleep(0.01)


def serve(actions, port=6900, host="127.0.0.1", pause=0.05, linger=10.0, accept_timeout=30.0,
          on_listening=None):
    """Accepts one client on host:port and plays `actions` to it. Returns the number of bytes
    written, once the client's TCP has acknowledged all of them; raises OSError (a
    ConnectionError when the client went away first) or TimeoutError otherwise."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((host, port))
        listener.listen(1)
        listener.settimeout(accept_timeout)
        if on_listening:
            on_listening()
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            raise TimeoutError("no client connected within %g s" % accept_timeout) from None
    total = script_length(actions)
    written = 0
    with conn:
        conn.settimeout(None)
        # Every write leaves at once as its own segment instead of waiting to be joined.
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # A client that has taken every byte may close with some of them unread: its TCP
        # then resets the connection instead of closing it. So a reset is no failure by
        # itself; what the client's TCP acknowledged decides.
        try:
            for action in actions:
                if action[0] == "write":
                    if written:
                        time.sleep(pause)
                    conn.sendall(action[1])
                    written += len(action[1])
                elif action[0] == "wait":
                    time.sleep(action[1])
                elif action[0] == "wait_for_file":
                    _wait_for_file(action[1], action[2])
        except (BrokenPipeError, ConnectionResetError):
            pass
        else:
            conn.settimeout(linger)
            try:
                while conn.recv(4096):
                    pass
            except (socket.timeout, ConnectionResetError):
                pass
        # Also after a plain close: bytes still on their way when the client closed are
        # answered with a reset, not acknowledged.
        left = _wait_acknowledged(conn, 2.0)
    if written < total or left:
        raise ConnectionError("the client took only %d of the script's %d bytes"
                              % (written - left, total))
    return written


class SelfClient(threading.Thread):
    """The game client's end for --client: connects to the server on loopback, reads the
    script's bytes and closes. `received` holds how many bytes it read."""

    def __init__(self, port, expected):
        super().__init__(daemon=True)
        self.port = port
        self.expected = expected
        self.received = 0

    def run(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port)) as s:
                # Everything read before the close: a close with unread bytes would reset
                # the connection, and the server would have to judge the reset.
                while self.received < self.expected:
                    data = s.recv(65536)
                    if not data:
                        break
                    self.received += len(data)
        except OSError:
            pass  # the server's end says what went wrong; `received` says how far it got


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
    parser.add_argument("--client", action="store_true",
                        help="be the client too: connect on loopback, read, close")
    parser.add_argument("steps", nargs="*", help="command-line steps, see below")
    args = parser.parse_args(argv)

    def fail(message, status):
        print("fake_game_server: %s" % message, file=sys.stderr)
        return status

    try:
        if args.script:
            actions = load_script_file(args.script)
        else:
            actions = parse_steps(args.steps)
    except ScriptError as e:
        return fail(e, 2)

    client = SelfClient(args.port, script_length(actions)) if args.client else None

    def listening():
        print("listening on 127.0.0.1:%d" % args.port, flush=True)
        if client:
            client.start()

    try:
        written = serve(actions, port=args.port, pause=args.pause, linger=args.linger,
                        accept_timeout=args.accept_timeout, on_listening=listening)
    except (OSError, TimeoutError) as e:
        return fail(e, 1)
    finally:
        if client and client.ident is not None:
            client.join()
    if client and client.received != written:
        return fail("the client read %d of the script's %d bytes" % (client.received, written), 1)
    print("delivered %d bytes" % written, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
