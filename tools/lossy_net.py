"""A real kernel TCP connection through a lossy link, for the end-to-end test and the load
script that send hotkey lists over it.

Three network namespaces, all made here and all gone when the link stops:

    server namespace            relay namespace                 this namespace
    qbs0 SERVER_ADDRESS  ---  qbs1 [lossy_relay.py] qbc1  ---  qbc0 CLIENT_ADDRESS
    the game server                                             the client, and the bar
                                                                capturing on qbc0

This namespace is the caller's own (tools/in_netns.sh gives a fresh one); the other two are
held by a `cat` process each (`unshare -n`), which ends when its input closes: when the link
stops, or when the caller dies. Segmentation offloads and transmit checksums are off on every
veth end, so every segment is MTU-sized (1448 bytes of payload with timestamps) and carries
its real checksum through the relay.

The server writes numbered hotkey lists (entries() tells them apart by number) in one of the
write modes below; the client reads until the server's FIN, then closes. Needs root, ip,
ethtool, nsenter and unshare.
"""
import ctypes
import json
import os
import random
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, TOOLS)
import fake_game_server  # noqa: E402

CLIENT_ADDRESS, SERVER_ADDRESS = "10.9.2.1", "10.9.2.2"
PREFIX = 24
SERVER_PORT = 6900
CLIENT_DEVICE, CLIENT_RELAY_DEVICE = "qbc0", "qbc1"
SERVER_DEVICE, SERVER_RELAY_DEVICE = "qbs0", "qbs1"
OFFLOADS = ("tx", "tso", "gso", "gro")
# ethtool -k names of the offloads that must read "off" once they are turned off.
OFFLOAD_NAMES = ("tcp-segmentation-offload", "generic-segmentation-offload",
                 "generic-receive-offload", "tx-checksumming")
CLONE_NEWNET = 0x40000000

WHOLE, BULK, SMALL = "whole", "bulk", "small"
# Seconds between two writes of the whole-packet mode (a game sends its packets apart) and of
# the small-write mode; bulk is one write.
WHOLE_GAP = 0.001
SMALL_GAP = 0.0003
SMALL_WRITE = (20, 60)  # bytes per small write, drawn from the connection's own generator


def missing_commands():
    return [c for c in ("ip", "ethtool", "nsenter", "unshare") if shutil.which(c) is None]


def run(cmd, timeout=30):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), done.returncode,
                                                   done.stderr.decode("utf-8", "replace").strip()))
    return done.stdout.decode("utf-8", "replace")


def ipv4_addresses():
    """This namespace's IPv4 addresses in the order the bar lists them (NICIndex counts them)."""
    out = run(["ip", "-4", "-o", "addr", "show"])
    return [line.split()[3].split("/")[0] for line in out.splitlines()]


# ---------------------------------------------------------------- namespaces

_libc = ctypes.CDLL(None, use_errno=True)


class Namespace:
    """A network namespace of its own, held by a `cat` that reads a pipe from this process."""

    def __init__(self):
        own = os.stat("/proc/self/ns/net").st_ino
        self.proc = subprocess.Popen(["unshare", "-n", "--", "cat"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL)
        self.pid = self.proc.pid
        deadline = time.monotonic() + 10
        # unshare makes the namespace, then becomes cat: wait until the process is inside it.
        while True:
            try:
                if os.stat("/proc/%d/ns/net" % self.pid).st_ino != own:
                    break
            except OSError:
                pass
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("unshare -n did not make a network namespace")
            time.sleep(0.01)
        run(self.command("ip", "link", "set", "lo", "up"))

    def command(self, *cmd):
        """cmd run inside this namespace."""
        return ["nsenter", "--no-fork", "--target", str(self.pid), "--net", "--"] + list(cmd)

    def socket(self, *args):
        """A socket made in this namespace (it stays there, whichever thread uses it)."""
        own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        target = os.open("/proc/%d/ns/net" % self.pid, os.O_RDONLY)
        try:
            if _libc.setns(target, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns into the namespace")
            try:
                return socket.socket(*args)
            finally:
                if _libc.setns(own, CLONE_NEWNET) != 0:
                    # A thread left in the other namespace would make every later socket there.
                    print("lossy_net: setns back failed", file=sys.stderr, flush=True)
                    os._exit(70)
        finally:
            os.close(own)
            os.close(target)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def turn_offloads_off(device, namespace=None):
    """Segments stay MTU-sized and carry their own checksums, which the relay then forwards
    as they are (a frame whose checksum was left to the card would arrive broken)."""
    wrap = namespace.command if namespace else (lambda *c: list(c))
    args = []
    for name in OFFLOADS:
        args += [name, "off"]
    run(wrap("ethtool", "-K", device, *args))
    state = run(wrap("ethtool", "-k", device))
    for name in OFFLOAD_NAMES:
        if not re.search(r"^%s: off" % re.escape(name), state, re.MULTILINE):
            raise RuntimeError("%s stays on for %s:\n%s" % (name, device, state))


class LossyLink:
    """The three namespaces, the veth pairs and the relay. impairment maps the relay's options
    ("drop", "repeat", "reorder" for the server's data, "ack-drop" and the like for the
    client's ACKs) to probabilities; seconds bounds the relay's life."""

    def __init__(self, impairment=None, seed=1, seconds=600):
        self.impairment = dict(impairment or {})
        self.seed = seed
        self.seconds = seconds
        self.server_ns = self.relay_ns = self.relay = None
        self.listener = None

    def start(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def _start(self):
        self.server_ns, self.relay_ns = Namespace(), Namespace()
        s, r = self.server_ns, self.relay_ns
        run(["ip", "link", "add", CLIENT_DEVICE, "type", "veth", "peer", "name",
             CLIENT_RELAY_DEVICE, "netns", str(r.pid)])
        run(["ip", "link", "add", SERVER_DEVICE, "netns", str(s.pid), "type", "veth", "peer",
             "name", SERVER_RELAY_DEVICE, "netns", str(r.pid)])
        run(["ip", "addr", "add", "%s/%d" % (CLIENT_ADDRESS, PREFIX), "dev", CLIENT_DEVICE])
        run(s.command("ip", "addr", "add", "%s/%d" % (SERVER_ADDRESS, PREFIX), "dev",
                      SERVER_DEVICE))
        turn_offloads_off(CLIENT_DEVICE)
        turn_offloads_off(SERVER_DEVICE, s)
        for device in (CLIENT_RELAY_DEVICE, SERVER_RELAY_DEVICE):
            turn_offloads_off(device, r)
            run(r.command("ip", "link", "set", device, "up"))
        run(s.command("ip", "link", "set", SERVER_DEVICE, "up"))
        run(["ip", "link", "set", CLIENT_DEVICE, "up"])

        self._start_relay()
        self.listener = s.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind((SERVER_ADDRESS, SERVER_PORT))
        self.listener.listen(8)

    def _start_relay(self):
        options = []
        for name, value in sorted(self.impairment.items()):
            options += ["--" + name] if value is True else ["--" + name, str(value)]
        self.relay = subprocess.Popen(
            self.relay_ns.command(sys.executable, os.path.join(TOOLS, "lossy_relay.py"),
                                  SERVER_RELAY_DEVICE, CLIENT_RELAY_DEVICE, "--seed",
                                  str(self.seed), "--seconds", str(self.seconds),
                                  "--until-eof", *options),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.relay.stdout], [], [], 30)
        if not ready or self.relay.stdout.readline().strip() != b"ready":
            raise RuntimeError("the relay did not start: %s" % self._relay_end())

    def impair(self, impairment, seed=None):
        """The link from now on impaired otherwise: the relay is started again with these
        options (the interfaces stay, and so does a bar capturing on the client's end).
        Returns the counts of the relay that ended."""
        report = self._relay_end()
        self.impairment = dict(impairment)
        if seed is not None:
            self.seed = seed
        self._start_relay()
        return report

    def _relay_end(self):
        """Stops the relay; returns its report, or its error output."""
        if self.relay.poll() is None:
            self.relay.terminate()
        try:
            out, err = self.relay.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.relay.kill()
            out, err = self.relay.communicate()
        for line in reversed(out.decode("utf-8", "replace").splitlines()):
            if line.startswith("{"):
                return json.loads(line)
        return err.decode("utf-8", "replace").strip()

    def counts(self):
        """The relay's counts so far (see tools/lossy_relay.py)."""
        self.relay.send_signal(signal.SIGUSR1)
        ready, _, _ = select.select([self.relay.stdout], [], [], 10)
        if not ready:
            raise RuntimeError("the relay gives no counts")
        return json.loads(self.relay.stdout.readline())

    def stop(self):
        """Takes everything down; returns the relay's counts (or None)."""
        report = None
        if self.listener is not None:
            self.listener.close()
            self.listener = None
        if self.relay is not None:
            report = self._relay_end()
            self.relay = None
        for namespace in (self.server_ns, self.relay_ns):
            if namespace is not None:
                namespace.close()
        self.server_ns = self.relay_ns = None
        # The client's end goes with its peer in the relay's namespace; make sure.
        subprocess.run(["ip", "link", "del", CLIENT_DEVICE], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return report


# ---------------------------------------------------------------- hotkey lists

def entries(n):
    """Hotkey list number n: every entry carries n, so that no two lists share an entry and a
    list pieced together from two others is no list that was sent."""
    return [(k % 2, n * 32 + k + 1, k % 10 + 1) for k in range(fake_game_server.HOTKEY_ENTRY_COUNT)]


def packet(n):
    return fake_game_server.hotkey_list_packet(entries(n))


def trace_key(n):
    """The 27 entry lines that the bar traces for list n."""
    return tuple(fake_game_server.hotkey_list_trace(entries(n))[1:])


def number_of(key):
    """The number of the list whose trace lines are key, or None for a list never made."""
    try:
        first = int(key[0].rsplit("ID=", 1)[1].split()[0])
    except (IndexError, ValueError):
        return None
    n = (first - 1) // 32
    return n if n >= 0 and trace_key(n) == key else None


_ENTRY = re.compile(r"^    \d+: Flag=")
_STAMP = re.compile(r"^\d\d:\d\d:\d\d: ")


class ListParser:
    """Picks the hotkey lists out of trace lines fed one by one (with or without time stamps):
    "case 0x02B9" and the next 27 entry lines. The GUI thread's lines may fall among the
    capture thread's; only entry lines count."""

    def __init__(self):
        self.pending = None

    def feed(self, line):
        """Returns the tuple of 27 entry lines when line completes a list, else None."""
        line = _STAMP.sub("", line, count=1)
        if line == "case 0x02B9":
            self.pending = []
        elif self.pending is not None and _ENTRY.match(line):
            self.pending.append(line)
            if len(self.pending) == fake_game_server.HOTKEY_ENTRY_COUNT:
                done, self.pending = tuple(self.pending), None
                return done
        return None


def traced_lists(lines):
    parser = ListParser()
    return [key for key in map(parser.feed, lines) if key is not None]


class Tally:
    """What the trace made of the lists that connections (lists of list numbers) sent, from
    the lists traced meanwhile (keys): traced (distinct lists sent and traced), twice (lists
    traced more than once), never_sent (lists traced that were never made: the bar pieced
    them together) and out_of_order (connections whose lists were traced in another order than
    sent). A list of some other connection (traced late) counts for nothing here."""

    def __init__(self, connections, keys):
        numbers = [n for numbers in connections for n in numbers]
        mine = set(numbers)
        self.sent = len(numbers)
        counted = {}
        self.never_sent = []
        order = []
        for key in keys:
            n = number_of(key)
            if n is None:
                self.never_sent.append(key)
            elif n in mine:
                counted[n] = counted.get(n, 0) + 1
                order.append(n)
        self.traced = len(counted)
        self.twice = sum(1 for c in counted.values() if c > 1)
        self.missing = [n for n in numbers if n not in counted]
        self.out_of_order = 0
        for numbers_of_one in connections:
            mine = set(numbers_of_one)
            seen = [n for n in order if n in mine]
            if seen != sorted(seen):
                self.out_of_order += 1

    def clean(self):
        return (self.traced == self.sent and not self.never_sent and not self.twice
                and not self.out_of_order)

    def describe(self):
        text = "%d of %d lists traced, %d never sent, %d twice, %d connections out of order" % (
            self.traced, self.sent, len(self.never_sent), self.twice, self.out_of_order)
        if self.missing:
            text += "; missing: %s" % _ranges(self.missing)
        for key in self.never_sent[:3]:
            text += "\nnever sent:\n" + "\n".join(key)
        return text


def _ranges(numbers):
    out = []
    for n in sorted(numbers):
        if out and out[-1][1] == n - 1:
            out[-1][1] = n
        else:
            out.append([n, n])
    return ", ".join(str(a) if a == b else "%d-%d" % (a, b) for a, b in out)


# ---------------------------------------------------------------- the traffic

class Connection:
    """What one connection carries: its lists' numbers, the server's way of writing them, and
    whether the last list rides in the FIN segment."""

    def __init__(self, numbers, mode, last_in_fin=False, seed=0, gap=None):
        self.numbers = list(numbers)
        self.mode = mode
        self.gap = (WHOLE_GAP if mode == WHOLE else SMALL_GAP) if gap is None else gap
        self.last_in_fin = last_in_fin
        self.random = random.Random(seed)
        self.sent_at = {}  # list number: time.monotonic() of its write (whole-packet mode)
        self.received = b""
        self.error = None

    def stream(self):
        return b"".join(packet(n) for n in self.numbers)

    def serve(self, sock):
        """The server's side: writes the lists, then shutdown(SHUT_WR), then reads until the
        client closes."""
        try:
            if self.mode != BULK:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            numbers = self.numbers[:-1] if self.last_in_fin else self.numbers
            if self.mode == WHOLE:
                for i, n in enumerate(numbers):
                    if i:
                        time.sleep(self.gap)
                    self.sent_at[n] = time.monotonic()
                    sock.sendall(packet(n))
            elif self.mode == BULK:
                sock.sendall(b"".join(packet(n) for n in numbers))
            else:
                data = b"".join(packet(n) for n in numbers)
                at = 0
                while at < len(data):
                    size = self.random.randint(*SMALL_WRITE)
                    sock.sendall(data[at:at + size])
                    at += size
                    time.sleep(self.gap)
            if self.last_in_fin:
                # Corked, the list waits in the send queue, and shutdown() sets FIN on it.
                time.sleep(self.gap)
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
                self.sent_at[self.numbers[-1]] = time.monotonic()
                sock.sendall(packet(self.numbers[-1]))
            sock.shutdown(socket.SHUT_WR)
            sock.settimeout(60)
            while sock.recv(4096):
                pass
        except OSError as e:
            self.error = "server: %s" % e
        finally:
            sock.close()

    def receive(self, sock):
        """The client's side: reads until the server's FIN, then closes."""
        chunks = []
        try:
            sock.settimeout(60)
            while True:
                chunk = sock.recv(1 << 16)
                if not chunk:
                    break
                chunks.append(chunk)
        except OSError as e:
            self.error = "client: %s" % e
        finally:
            sock.close()
        self.received = b"".join(chunks)


def exchange(link, connections, timeout=120):
    """Connects one client per connection to the server, all before the first write, then
    lets the server write to all of them side by side; returns when every client has read its
    stream and closed. Raises when a stream did not arrive whole: the link itself failed."""
    pairs = []
    try:
        for _ in connections:
            client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            pairs.append([client, None])
            client.settimeout(30)
            client.connect((SERVER_ADDRESS, SERVER_PORT))
            link.listener.settimeout(30)
            pairs[-1][1] = link.listener.accept()[0]
    except BaseException:
        for pair in pairs:
            for sock in pair:
                if sock is not None:
                    sock.close()
        raise
    # From here each thread closes its own socket.
    threads = []
    for connection, (client, server) in zip(connections, pairs):
        threads.append(threading.Thread(target=connection.receive, args=(client,), daemon=True))
        threads.append(threading.Thread(target=connection.serve, args=(server,), daemon=True))
    for thread in threads:
        thread.start()
    deadline = time.monotonic() + timeout
    for thread in threads:
        thread.join(max(0.0, deadline - time.monotonic()))
    if any(thread.is_alive() for thread in threads):
        raise RuntimeError("the connections did not end within %d s" % timeout)
    for connection in connections:
        if connection.error or connection.received != connection.stream():
            raise RuntimeError("the link lost a stream: %s, %d of %d bytes received"
                               % (connection.error, len(connection.received),
                                  len(connection.stream())))
