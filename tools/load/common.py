"""Shared pieces of the load and fault scripts: a bar in a demo folder, the menu, the trace.

The scripts run as root in a private network namespace with a display, e.g.
    tools/in_netns.sh tools/with_display.sh --wm python3 tools/load/hotkey_flood.py build/quillbar
and send traffic to 127.0.0.1 only, for a bounded time.
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
import fake_game_server  # noqa: E402


def follow_lines(path, stop, from_end=False):
    """The lines of a file as it grows, each with the time.monotonic() it was read, until the
    threading.Event stop is set; None with the time whenever the file has not grown."""
    with open(path, "rb") as f:
        if from_end:
            f.seek(0, os.SEEK_END)
        partial = b""
        while not stop.is_set():
            chunk = f.read()
            now = time.monotonic()
            if not chunk:
                yield None, now
                time.sleep(0.001)
                continue
            lines = (partial + chunk).split(b"\n")
            partial = lines.pop()
            for raw in lines:
                yield raw.decode("utf-8", "replace"), now


class Bar:
    """Quillbar started in a fresh demo folder."""

    def __init__(self, binary, settings=None):
        self.tmp = tempfile.TemporaryDirectory()
        self.folder = self.tmp.name
        subprocess.run([sys.executable, os.path.join(TOOLS, "make_demo_folder.py"), self.folder],
                       check=True, stdout=subprocess.DEVNULL)
        if settings is not None:  # "{folder}" stands for the working folder
            with open(self.path("Quillbar.ini"), "w") as f:
                f.write(settings.format(folder=self.folder))
        env = dict(os.environ, HOME=self.folder)
        env.pop("WINEPREFIX", None)
        self.proc = subprocess.Popen([os.path.abspath(binary)], cwd=self.folder, env=env,
                                     stderr=subprocess.DEVNULL)
        self.window = self._find_window()

    @classmethod
    def restart(cls, old):
        """A new bar in the same folder (its files as the old one left them)."""
        bar = cls.__new__(cls)
        bar.tmp = old.tmp
        bar.folder = old.folder
        env = dict(os.environ, HOME=bar.folder)
        env.pop("WINEPREFIX", None)
        bar.proc = subprocess.Popen([old.proc.args[0]], cwd=bar.folder, env=env,
                                    stderr=subprocess.DEVNULL)
        bar.window = bar._find_window()
        return bar

    def path(self, name):
        return os.path.join(self.folder, name)

    def _find_window(self, timeout=15):
        end = time.time() + timeout
        while time.time() < end:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quillbar$"],
                                 capture_output=True, text=True).stdout.split()
            if out:
                return out[0]
            if self.proc.poll() is not None:
                raise SystemExit("Quillbar ended at start-up with status %d" % self.proc.returncode)
            time.sleep(0.05)
        raise SystemExit("the bar did not appear")

    def wait_for_trace(self, text, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if text in self.trace():
                return True
            time.sleep(0.05)
        return False

    def trace(self):
        try:
            with open(self.path("debug.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def menu(self, presses):
        """Opens the popup menu and presses keys: ["Down", "Return"] is the first item."""
        subprocess.run(["xdotool", "mousemove", "--window", self.window, "40", "40", "click", "3"])
        time.sleep(0.3)
        for key in presses:
            subprocess.run(["xdotool", "key", key])
            time.sleep(0.05)

    def stay_on_top(self):
        props = subprocess.run(["xprop", "-id", self.window, "_NET_WM_STATE"],
                               capture_output=True, text=True).stdout
        return "_NET_WM_STATE_ABOVE" in props

    def memory_kib(self):
        """(VmRSS, VmHWM) in KiB."""
        values = {}
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    values[key] = int(rest.split()[0])
        return values.get("VmRSS", 0), values.get("VmHWM", 0)

    def exit_by_menu(self, timeout=10):
        """Chooses the exit command; returns (seconds from the key press to the end, status)."""
        subprocess.run(["xdotool", "mousemove", "--window", self.window, "40", "40", "click", "3"])
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Up"])
        time.sleep(0.1)
        start = time.time()
        subprocess.run(["xdotool", "key", "Return"])
        status = self.proc.wait(timeout=timeout)
        return time.time() - start, status

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.tmp.cleanup()


class GameServer:
    """A listening game server on 127.0.0.1; connect() makes the client side."""

    def __init__(self, port=6900):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(1)
        self.client = socket.create_connection(("127.0.0.1", port))
        self.server, _ = self.listener.accept()
        self.server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def send(self, data):
        self.server.sendall(data)

    def drain(self):
        """Reads what the server sent, so the client's window never fills."""
        self.client.setblocking(False)
        try:
            while self.client.recv(1 << 20):
                pass
        except BlockingIOError:
            pass

    def close(self):
        for s in (self.client, self.server, self.listener):
            s.close()


hotkey_list_packet = fake_game_server.hotkey_list_packet
hotkey_list_trace = fake_game_server.hotkey_list_trace
