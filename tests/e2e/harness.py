"""Shared helpers for the end-to-end tests that drive the real quillbar binary on a display.

The tests run under tools/with_display.sh --wm (a private Xvfb with openbox). Each started
program gets its own working folder, its own HOME and, when the accessibility stack is
installed, its own session bus, so the labels of its dialogs can be read through AT-SPI.
Run as a script with --atspi-dump PID, this file prints the dialogs of that process as JSON;
the tests call it that way, under a Python that has the GObject bindings and as the user
that the program runs as (a session bus only serves its own user).
At the end of each run the program's output is read: a CRITICAL, WARNING or ERROR line of
GLib (with a log domain such as Gtk or Atk, or without one), or a wx assertion, fails the test.
"""
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HARNESS = os.path.abspath(__file__)
BIN = os.environ.get("QUILLBAR_BIN", "")
SOURCE_DIR = os.environ.get("QB_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(HARNESS), "..", "..")))
TOOLS = os.path.join(SOURCE_DIR, "tools")

SKIPPED = 77
BAR_TITLE = "Quillbar"
ERROR_TITLE = "エラー"
PROMPT_TITLE = "テキスト入力"
SCREEN = (1024, 768)
OUTER = (282, 104)
# Positions of the popup menu's items, top to bottom.
MENU_STAYONTOP, MENU_SKIN, MENU_TEST, MENU_EXIT = range(4)
NOBODY = 65534
# Seconds from the exit command to the end of the process: the exit waits at most about one
# second for the capture thread (its longest pause), then saves and tears down. Every exit bound
# of the end-to-end tests is this one; sanitizer builds run several times slower, and
# tools/sanitizer_tests.sh gives them room through QB_EXIT_LIMIT.
EXIT_LIMIT = float(os.environ.get("QB_EXIT_LIMIT", "1.5"))
# How much slower than a plain build the program runs here: waits for what it shows grow with it.
SLOWDOWN = max(1.0, EXIT_LIMIT / 1.5)

_STAMP = re.compile(r"^\d\d:\d\d:\d\d: ")
# What the toolkit prints when the program misuses it: GLib's CRITICAL, WARNING and ERROR
# lines, with a log domain ("(quillbar:N): Gtk-CRITICAL **", GLib-GObject, Atk, ...) or
# without one ("** (process:N): CRITICAL **", "** (quillbar:N): WARNING **", or the bare
# "WARNING **"), and wx's assertion messages.
TOOLKIT_COMPLAINT = re.compile(r"(?<![^\s-])(CRITICAL|WARNING|ERROR) \*\*|wxWidgets Debug Alert"
                               r"|\bassert(ion)?\b.*\bfailed\b", re.IGNORECASE)


def toolkit_complaints(text):
    """The lines of a program's output in which GTK, GLib, Atk or wx report a misuse."""
    return [line for line in text.splitlines() if TOOLKIT_COMPLAINT.search(line)]


def trace_lines(data):
    """The lines of a trace (debug.log's bytes) without their time stamps."""
    text = data.decode("utf-8", "replace")
    return [_STAMP.sub("", line, count=1) for line in text.split("\n") if line]


def require_tools(*extra):
    """Exits with the skip code when the program or a needed command is missing."""
    missing = [t for t in ("xdotool", "wmctrl", "xwininfo", "xprop", "import") + extra
               if shutil.which(t) is None]
    if not BIN or not os.access(BIN, os.X_OK):
        missing.append("QUILLBAR_BIN")
    if not os.environ.get("DISPLAY"):
        missing.append("DISPLAY")
    if missing:
        print("e2e: missing %s; skipped" % ", ".join(missing), file=sys.stderr)
        sys.exit(SKIPPED)


def main():
    """Runs the calling test module; exit code 0 or 1 as unittest decides."""
    require_tools()
    unittest.main(verbosity=2)


def run(cmd, timeout=15, check=False, env=None):
    """Runs a command and returns its stdout as text."""
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          env=env)
    if check and done.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (cmd, done.returncode,
                                                     done.stderr.decode("utf-8", "replace")))
    return done.stdout.decode("utf-8", "replace")


def poll(probe, timeout, interval=0.05, what="condition"):
    """Calls probe until it returns something true; returns that, or fails at the deadline.
    what names the awaited thing; a callable is asked only when the wait fails."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s"
                                 % (timeout, what() if callable(what) else what))
        time.sleep(interval)


# ---------------------------------------------------------------- files and folders

def make_demo(folder):
    """The project's ready demo folder: skins under game/skin, icons, tables, settings."""
    run([sys.executable, os.path.join(TOOLS, "make_demo_folder.py"), folder], check=True,
        timeout=60)
    return folder


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def ini_sections(data):
    """A simple reading of an ASCII INI file: {section: [(key, value), ...]} in file order."""
    sections = {}
    current = None
    for line in re.split(rb"\r\n|\r|\n", data):
        text = line.decode("utf-8", "replace").strip()
        if not text:
            continue
        if text.startswith("[") and "]" in text:
            current = sections.setdefault(text[1:text.index("]")], [])
        elif current is not None:
            key, _, value = text.partition("=")
            current.append((key, value))
    return sections


def chown_tree(folder, uid, gid):
    for root, dirs, files in os.walk(folder):
        os.chown(root, uid, gid)
        for name in dirs + files:
            os.lchown(os.path.join(root, name), uid, gid)


# ---------------------------------------------------------------- screen

class Screenshot:
    """The whole screen as 8-bit RGB, from ImageMagick's import."""

    def __init__(self, path):
        subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:" + path], check=True,
                       timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        data = read_bytes(path)
        fields = []
        pos = 0
        while len(fields) < 4:  # magic, width, height, maxval; "#" comments allowed between
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise AssertionError("unexpected screenshot format %r" % fields)
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])

    def region(self, x, y, w, h):
        return [[self.pixel(x + i, y + j) for i in range(w)] for j in range(h)]


def window_geometry(window, frame=False):
    """(x, y, width, height) of a window from xwininfo; with the frame when asked."""
    out = run(["xwininfo"] + (["-frame"] if frame else []) + ["-id", str(window)], check=True)
    values = {}
    for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                      ("w", "Width"), ("h", "Height")):
        values[key] = int(re.search(r"%s:\s+(-?\d+)" % name, out).group(1))
    return values["x"], values["y"], values["w"], values["h"]


def managed_windows():
    """[(id, title)] of the windows that the window manager manages."""
    # wmctrl gives up when a listed window goes away while it reads it, or before the
    # window manager has published its list: ask again.
    for _ in range(250):
        done = subprocess.run(["wmctrl", "-l"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=15)
        if done.returncode == 0:
            break
        time.sleep(0.02)
    else:
        raise AssertionError("wmctrl -l failed: %s" % done.stderr.decode("utf-8", "replace"))
    result = []
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        parts = line.split(None, 3)
        if len(parts) >= 3:
            result.append((int(parts[0], 16), parts[3] if len(parts) == 4 else ""))
    return result


def popup_windows():
    """Visible override-redirect windows of the program: its open popup menu."""
    found = []
    for wid in run(["xdotool", "search", "--onlyvisible", "--classname", "quillbar"]).split():
        if "Override Redirect State: yes" in run(["xwininfo", "-id", wid]):
            found.append(int(wid))
    return found


def keys(*names):
    run(["xdotool", "key"] + list(names), check=True)


def activate(window):
    """Gives a window the focus; retried, since a fresh dialog may not take it at once."""
    for _ in range(20):
        try:
            run(["xdotool", "windowactivate", "--sync", str(window)], timeout=3)
        except subprocess.TimeoutExpired:
            continue
        active = run(["xdotool", "getactivewindow"]).strip()
        if active == str(window):
            return
        time.sleep(0.1)
    raise AssertionError("window %#x does not take the focus" % window)


# ---------------------------------------------------------------- accessibility

def _atspi_python():
    """A Python that can load the AT-SPI bindings, or None."""
    for candidate in dict.fromkeys([sys.executable, "/usr/bin/python3", shutil.which("python3")]):
        if candidate and os.access(candidate, os.X_OK):
            probe = subprocess.run([candidate, "-c", "import gi; gi.require_version('Atspi', '2.0');"
                                    "from gi.repository import Atspi"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if probe.returncode == 0:
                return candidate
    return None


_ATSPI_PYTHON = "unset"


def atspi_python():
    global _ATSPI_PYTHON
    if _ATSPI_PYTHON == "unset":
        _ATSPI_PYTHON = _atspi_python() if shutil.which("dbus-daemon") else None
    return _ATSPI_PYTHON


class SessionBus:
    """A private session bus (and through it the accessibility bus) for one program run.

    It runs without DISPLAY, so the accessibility bus launcher leaves the root window
    alone and every client finds the accessibility bus through this session bus. Killed as
    a process group, which takes the launcher and the registry daemon with it.
    """

    def __init__(self, home, runtime_dir, user_prefix):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime_dir)
        self.proc = subprocess.Popen(
            user_prefix + ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, start_new_session=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 20)
        line = self.proc.stdout.readline().decode().strip() if ready else ""
        if not line:
            self.stop()
            raise AssertionError("the session bus did not start")
        self.address = line

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        # The launcher and its helpers share the group; make sure none stays behind.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.proc.stdout:
            self.proc.stdout.close()


def _dump_dialogs(pid):
    """Prints, as JSON, the showing top-level windows of process pid: for each its
    accessible name ("title"; a message box is named after its icon, not its caption), its
    role, the texts of its labels and of its list's rows ("cells")."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def walk(node, out):
        try:
            role = node.get_role_name()
            name = node.get_name() or ""
        except Exception:  # an object that went away while we looked
            return
        if role == "label" and name:
            out["labels"].append(name)
        elif role == "table cell" and name:
            out["cells"].append(name)
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                walk(child, out)

    dialogs = []
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        for j in range(app.get_child_count()):
            top = app.get_child_at_index(j)
            try:
                if top is None or not top.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
                item = {"title": top.get_name() or "", "role": top.get_role_name(),
                        "labels": [], "cells": []}
            except Exception:
                continue
            walk(top, item)
            dialogs.append(item)
    print(json.dumps(dialogs))


# ---------------------------------------------------------------- the program

class Quillbar:
    """One run of the program in a working folder.

    Always stopped by the test's clean-up: the process group is killed if it still runs.
    """

    def __init__(self, test, folder, env=None, user=None, caps=()):
        self.test = test
        self.folder = folder
        self.user = user  # None, or a uid to run as, holding no capability but `caps`
        self.prefix = []
        self.caps = list(caps)  # names such as "net_raw"; only with a user
        if user is not None:
            self.prefix = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups",
                           "--inh-caps=-all"]
        self.home = tempfile.mkdtemp(prefix="qb-home-", dir=os.path.dirname(folder))
        self.runtime = tempfile.mkdtemp(prefix="qb-run-", dir=os.path.dirname(folder))
        if user is not None:
            for d in (self.home, self.runtime):
                chown_tree(d, user, user)
        self.extra_env = env or {}
        self.launcher = []  # a command that starts the program, such as a debugger
        self.proc = None
        self.bus = None
        self.bar = None
        self.output = os.path.join(self.runtime, "output.txt")
        self.output_checked = False
        test.addCleanup(self.stop)

    # -- running

    def start(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WINEPREFIX", "NO_AT_BRIDGE", "GTK_A11Y", "AT_SPI_BUS_ADDRESS",
                            "DBUS_SESSION_BUS_ADDRESS")}
        env.setdefault("LANG", "C.UTF-8")
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime)
        if atspi_python():
            self.bus = SessionBus(self.home, self.runtime, self.prefix)
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        else:
            # Nowhere to go: keep the toolkit from launching a bus of its own.
            env["NO_AT_BRIDGE"] = "1"
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/qb-no-bus"
        env.update(self.extra_env)
        # stdout and stderr both, so that the toolkit's complaints are checked at the end.
        out = open(self.output, "wb")
        prefix = self.prefix
        if self.caps:
            # Ambient capabilities outlast the change of user and the exec; the bounding set
            # keeps the program from ever gaining any other.
            wanted = ",".join("+" + c for c in self.caps)
            prefix = prefix[:-1] + ["--inh-caps=-all," + wanted, "--ambient-caps=" + wanted,
                                    "--bounding-set=-all," + wanted]
        self.proc = subprocess.Popen(prefix + self.launcher + [BIN], cwd=self.folder, env=env, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        out.close()
        return self

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def status_field(self, name):
        """A field of the running program's /proc status, such as "Uid" or "CapEff"."""
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                if key == name:
                    return value.split()
        return None

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.proc is not None:
            self.proc.wait()
        if self.bus is not None:
            self.bus.stop()
            self.bus = None
        if self.proc is not None and not self.output_checked:
            self.output_checked = True
            complaints = self.toolkit_complaints()
            if complaints:
                raise AssertionError("the program made the toolkit complain:\n%s"
                                     % "\n".join(complaints))

    def toolkit_complaints(self):
        """The lines of the program's stdout and stderr in which GTK, GLib, Atk or wx
        report a misuse."""
        try:
            text = read_bytes(self.output).decode("utf-8", "replace")
        except OSError:
            return []
        return toolkit_complaints(text)

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within %d s; windows: %r\n%s"
                                 % (timeout, managed_windows(), self.describe()))

    def describe(self):
        """Trace and output, for failure messages."""
        try:
            out = read_bytes(self.output).decode("utf-8", "replace")[-3000:]
        except OSError:
            out = ""
        return "trace: %r\noutput tail:\n%s" % (self.trace(), out)

    # -- trace and files

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def trace(self):
        """The lines of debug.log without their time stamps; none while it is no regular file
        (a test's named pipe: opening that would wait for a writer)."""
        path = self.path("debug.log")
        if not os.path.isfile(path):
            return []
        try:
            return trace_lines(read_bytes(path))
        except OSError:
            return []

    def wait_trace(self, line, timeout=30):
        poll(lambda: line in self.trace(), timeout,
             what=lambda: "trace line %r (windows: %r)\n%s"
             % (line, self.titles(), self.describe()))

    # -- windows

    def visible_bar(self):
        """The bar's window while it is shown. Titles are compared exactly: xdotool's search
        ignores case and would also take the toolkit's own "quillbar" boxes."""
        for wid, title in managed_windows():
            if title == BAR_TITLE and "IsViewable" in run(["xwininfo", "-id", str(wid)]):
                return wid
        return None

    def wait_bar(self, timeout=60):
        """Waits for the bar. A dialog while the window is still being built (a message box
        of a failed step, or the toolkit's own assertion box) fails at once: the bar would
        wait for a person. Dialogs of the later start-up steps may race the bar's mapping."""
        def probe():
            if not self.running():
                raise AssertionError("the program ended (%s) before its bar showed\n%s"
                                     % (self.proc.returncode, self.describe()))
            bar = self.visible_bar()
            if bar is None:
                # Titles first: a dialog seen then was made before the trace is read.
                others = [t for t in self.titles() if t != BAR_TITLE]
                if others and "LoadPacketLength" not in self.trace():
                    raise AssertionError("a window %r came before the bar\n%s"
                                         % (others, self.describe()))
            return bar
        self.bar = poll(probe, timeout, what="the bar")
        return self.bar

    def titles(self):
        return [title for _, title in managed_windows()]

    def find_window(self, title):
        for wid, name in managed_windows():
            if name == title:
                return wid
        return None

    def wait_window(self, title, timeout=30):
        return poll(lambda: self.find_window(title), timeout,
                    what=lambda: "window %r (have %r)" % (title, self.titles()))

    def wait_gone(self, window, timeout=20):
        poll(lambda: window not in [w for w, _ in managed_windows()], timeout,
             what="window %#x to close" % window)

    def answer(self, title, *key_names, text=None):
        """Waits for a dialog, focuses it, types text and presses keys; waits until it closes."""
        window = self.wait_window(title)
        activate(window)
        if text is not None:
            run(["xdotool", "type", "--delay", "15", "--", text], check=True)
        keys(*key_names)
        self.wait_gone(window)
        return window

    def dismiss(self, title=ERROR_TITLE):
        return self.answer(title, "Return")

    def dialog_texts(self, title=None, want=None, timeout=15):
        """Labels of the program's open dialogs through AT-SPI, or None without AT-SPI.

        title picks the dialog by its accessible name (message boxes are named after their
        icon, not their caption); want is a text that must be among the labels, waited for.
        """
        python = atspi_python()
        if python is None or self.bus is None:
            return None
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(DBUS_SESSION_BUS_ADDRESS=self.bus.address, HOME=self.home,
                   XDG_RUNTIME_DIR=self.runtime)
        last = []

        def probe():
            nonlocal last
            dump = [python, HARNESS, "--atspi-dump", str(self.proc.pid)]
            done = subprocess.run(self.prefix + dump, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env, timeout=30, cwd="/")
            try:
                last = [d for d in json.loads(done.stdout or b"[]") if d["title"] != BAR_TITLE]
            except ValueError:
                last = []
            chosen = [d for d in last if title is None or d["title"] == title]
            if not chosen:
                return None
            if want is not None and not any(want in d["labels"] for d in chosen):
                return None
            return chosen[0]
        try:
            return poll(probe, timeout, interval=0.2, what="dialog labels")
        except AssertionError:
            raise AssertionError("dialog text %r not found; dialogs: %r" % (want, last))

    def check_box_text(self, text):
        """Asserts that the open message box shows text (when AT-SPI can tell)."""
        dialog = self.dialog_texts(want=text)
        if dialog is not None:
            self.test.assertIn(text, dialog["labels"])

    # -- mouse and menu

    def bar_origin(self):
        x, y, _, _ = window_geometry(self.bar)
        return x, y

    def menu(self, item, at=(140, 50)):
        """Right click at a client point of the bar and choose the item-th menu entry."""
        x, y = self.bar_origin()
        # A click while the last menu is still going away would be lost.
        poll(lambda: not popup_windows(), 10, what="the last popup menu to close")
        run(["xdotool", "mousemove", str(x + 1 + at[0]), str(y + 1 + at[1])], check=True)
        # Right after the last menu closed (a fraction of a second) the toolkit may still
        # swallow a click; one that opens nothing is given again. On a loaded machine (two
        # cores, a sanitizer build) the menu may take a while to show: a second click while it
        # is on its way would close it again.
        for _ in range(10):
            run(["xdotool", "click", "3"], check=True)
            try:
                popups = poll(popup_windows, 3 * SLOWDOWN, what="the popup menu")
                break
            except AssertionError:
                continue
        else:
            raise AssertionError("the popup menu does not open")
        # The entry is clicked with the mouse, as a person would: keys typed before the menu
        # has taken the keyboard would go to the bar instead. The four entries share the
        # menu's height.
        mx, my, mw, mh = window_geometry(popups[0])
        run(["xdotool", "mousemove", str(mx + mw // 2), str(my + (2 * item + 1) * mh // 8)],
            check=True)
        started = time.monotonic()
        run(["xdotool", "click", "1"], check=True)
        return started

    def exit_via_menu(self, timeout=30):
        """Chooses the exit command; returns (exit status, seconds from the command to the end)."""
        started = self.menu(MENU_EXIT)
        status = self.wait_exit(timeout)
        return status, time.monotonic() - started

    def enter_slot(self, *answers):
        """Runs the test command and gives the answers (type, id, amount) to its prompts."""
        self.menu(MENU_TEST)
        for text in answers:
            self.answer(PROMPT_TITLE, "Return", text=text)

    def settle_capture(self, timeout=30):
        """Lets the capture start-up finish, whatever the machine offers: it cancels the
        adapter choice and dismisses the message box that a failed start shows.
        Returns the titles it handled."""
        self.wait_trace("StartCapture", timeout)
        handled = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if "\tSuccess" in self.trace():
                return handled
            titles = self.titles()
            if "アダプタ" in titles:
                self.answer("アダプタ", "Escape")
                handled.append("アダプタ")
            elif ERROR_TITLE in titles:
                self.dismiss()
                handled.append(ERROR_TITLE)
                return handled
            time.sleep(0.05)
        raise AssertionError("the capture start-up did not settle; windows %r\n%s"
                             % (self.titles(), self.describe()))

    # -- pixels

    def screenshot(self):
        return Screenshot(os.path.join(self.runtime, "screen.ppm"))

    def settled_screenshot(self, timeout=15):
        """A screenshot once the bar stands alone and has stopped changing: a dialog that
        just closed over it may leave its pixels there until the bar repaints."""
        previous = [None]

        def probe():
            shot = self.screenshot()
            area = self.client_area(shot)
            same = area == previous[0]
            previous[0] = area
            return shot if same and self.titles() == [BAR_TITLE] else None
        return poll(probe, timeout, interval=0.3, what="the bar to settle")

    def client_pixel(self, shot, cx, cy):
        """A pixel of the 280 by 102 area inside the bar's border."""
        return self.client_view(shot).pixel(cx, cy)

    def client_view(self, shot):
        return ClientView(shot, self.bar_origin())

    def client_area(self, shot):
        x, y = self.bar_origin()
        return shot.region(x + 1, y + 1, OUTER[0] - 2, OUTER[1] - 2)

    def wait_pixels(self, check, timeout=15, what="the bar's pixels"):
        """Takes screenshots until check(shot) is true; returns that screenshot."""
        last = [None]

        def probe():
            last[0] = self.screenshot()
            return last[0] if check(last[0]) else None
        return poll(probe, timeout, interval=0.2, what=what)


def under_gdb(app):
    """Makes app start its program under gdb in batch mode; gdb's output goes to app.output.
    The window is the program's; the process that app waits for is gdb."""
    app.launcher = ["gdb", "-batch", "-nx", "-iex", "set debuginfod enabled off",
                    "-ex", "run", "--args"]
    # In the sanitizer build: LeakSanitizer cannot work under ptrace and ends the program
    # with status 1 at exit. Every other check of the sanitizers stays on.
    asan = app.extra_env.get("ASAN_OPTIONS", os.environ.get("ASAN_OPTIONS"))
    if asan is not None:
        app.extra_env["ASAN_OPTIONS"] = asan + ":detect_leaks=0" if asan else "detect_leaks=0"
    return app


_GDB_EXIT = re.compile(r"\[Inferior 1 \(process \d+\) exited (normally|with code (\d+))\]")


def gdb_program_status(app):
    """The exit status of the program that gdb ran, from gdb's output: None when the program
    did not end by itself (a signal stopped it, such as SIGSEGV)."""
    match = _GDB_EXIT.search(read_bytes(app.output).decode("utf-8", "replace"))
    if match is None:
        return None
    return 0 if match.group(1) == "normally" else int(match.group(2), 8)


class ClientView:
    """A screenshot seen from the bar's client area (inside its one-pixel border)."""

    def __init__(self, shot, origin):
        self.shot = shot
        self.x = origin[0] + 1
        self.y = origin[1] + 1

    def pixel(self, cx, cy):
        return self.shot.pixel(self.x + cx, self.y + cy)


# ---------------------------------------------------------------- slots

CELL = (29, 34)
ICON_OFFSET = 5


def cell_origin(slot):
    """Client position of a slot's cell: slots 0-8 are the bottom row, 9-17 the top row and
    18-26 the middle row."""
    d = slot - 9 if slot > 8 else slot + 18
    return CELL[0] * (d % 9), CELL[1] * (d // 9)


def icon_pixel(slot, ix, iy):
    cx, cy = cell_origin(slot)
    return cx + ICON_OFFSET + ix, cy + ICON_OFFSET + iy


class TempFolderCase(unittest.TestCase):
    """A test with its own temporary root, removed at the end."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qb-e2e-")
        os.chmod(self.root, 0o755)
        self.addCleanup(shutil.rmtree, self.root, True)

    def demo(self, name="work"):
        return make_demo(os.path.join(self.root, name))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--atspi-dump":
        _dump_dialogs(int(sys.argv[2]))
    else:
        print(__doc__)
