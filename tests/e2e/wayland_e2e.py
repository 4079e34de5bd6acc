"""End-to-end tests of the bar on a Wayland desktop.

A headless weston stands for the desktop's Wayland compositor and the test's X server for the
XWayland beside it; the bar is started with WAYLAND_DISPLAY set, as a desktop session starts
every program. On Wayland a program can neither place its own window nor keep it above others,
so the bar has to come up on X to be dragged and kept on top.
"""
import os
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import window_e2e  # noqa: E402
from harness import Quillbar  # noqa: E402

SOCKET = "wayland-0"


class Weston:
    """A headless weston with a runtime folder of its own; stopped by its own process id."""

    def __init__(self, test, parent):
        # A runtime folder must be private to its user (weston warns otherwise), and weston
        # will not start without one; mkdtemp makes it with mode 0700.
        self.runtime = tempfile.mkdtemp(prefix="qb-wayland-", dir=parent)
        config = os.path.join(self.runtime, "weston.ini")
        # No on-screen keyboard: weston would start it as a client process of its own, and
        # the kiosk shell needs no helper client either, unlike the desktop shell. Weston
        # is then the only process to stop; helpers would outlive it as orphans.
        with open(config, "w") as f:
            f.write("[input-method]\npath=\n")
        self.log = os.path.join(self.runtime, "weston.log")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        with open(self.log, "wb") as out:
            self.proc = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--shell=kiosk-shell.so",
                 "--socket=" + SOCKET, "--idle-time=0", "--config=" + config],
                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                start_new_session=True)
        test.addCleanup(self.stop)
        harness.poll(self.listening, 30, what=self.describe)

    def listening(self):
        if self.proc.poll() is not None:
            raise AssertionError("weston ended (%s) at start-up\n%s"
                                 % (self.proc.returncode, self.describe()))
        try:
            return stat.S_ISSOCK(os.stat(os.path.join(self.runtime, SOCKET)).st_mode)
        except FileNotFoundError:
            return False

    def describe(self):
        try:
            tail = harness.read_bytes(self.log).decode("utf-8", "replace")[-2000:]
        except OSError:
            tail = ""
        return "weston's socket %s (log tail:\n%s)" % (SOCKET, tail)

    def env(self):
        """What a Wayland session gives every program it starts."""
        return {"WAYLAND_DISPLAY": SOCKET, "XDG_RUNTIME_DIR": self.runtime}

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def unused_x_display():
    """A display name that no X server answers: neither a socket file nor an abstract one."""
    with open("/proc/net/unix") as f:
        taken = f.read()
    for number in range(4000, 5000):
        name = "/tmp/.X11-unix/X%d" % number
        if not os.path.exists(name) and name not in taken \
                and not os.path.exists("/tmp/.X%d-lock" % number):
            return ":%d" % number
    raise AssertionError("no unused X display number")


class WaylandDesktopTest(window_e2e.BarCase):

    def setUp(self):
        super().setUp()
        self.weston = Weston(self, self.root)

    def test_bar_runs_on_x_where_it_can_be_dragged_and_kept_on_top(self):
        folder = self.demo()
        with open(os.path.join(folder, "Quillbar.ini"), "a") as f:
            f.write("StayOnTop=1\n")
        # The bar is found among the X server's managed windows, or the wait fails.
        app = self.start(folder, env=self.weston.env())
        app.settle_capture()
        self.assertTrue(self.above(app))
        self.check_drag(app, (140, 50), (-200, 150), 4, (-200, 150))
        # Ending the run reads the program's output: a toolkit complaint fails the test.
        self.exit_cleanly(app)

    def test_without_an_x_server_the_bar_starts_on_wayland(self):
        cases = [
            # (what the X side looks like, environment, launcher)
            ("no DISPLAY", {}, ["env", "-u", "DISPLAY"]),
            ("DISPLAY of no server", {"DISPLAY": unused_x_display()}, []),
        ]
        for n, (name, env, launcher) in enumerate(cases):
            with self.subTest(name):
                folder = self.demo("work%d" % n)
                # An address is chosen already, so that no dialog comes up.
                with open(os.path.join(folder, "Quillbar.ini"), "a") as f:
                    f.write("NICIndex=0\n")
                app = Quillbar(self, folder, env=dict(self.weston.env(), **env))
                app.launcher = launcher
                # A headless weston has no input devices, and GTK's Wayland backend
                # complains about the missing seat: the output is not this program's to
                # answer for here.
                app.output_checked = True
                with app.start():
                    # The window is shown before the packet length table is read: the
                    # toolkit has opened a display, and there was no X server to open.
                    harness.poll(lambda: "LoadPacketLength" in app.trace() or not app.running(),
                                 30, what="the bar's window")
                    self.assertIn("LoadPacketLength", app.trace(), app.describe())
                    self.assertIsNone(app.visible_bar())


if __name__ == "__main__":
    harness.require_tools("weston")
    harness.main()
