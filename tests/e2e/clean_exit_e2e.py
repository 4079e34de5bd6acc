"""End-to-end tests of the program's end with capture on: every start-and-close cycle ends
normally with status 0, also under gdb, and SIGTERM, SIGHUP and SIGINT close the bar the way
the exit command does; a signal ignored at start stays ignored, and a second signal while the
first waits ends the bar at once.

Runs as root in a fresh network namespace whose only interface is loopback (see
tools/in_netns.sh), so the capture opens on 127.0.0.1 without asking.
"""
import itertools
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import capture_start_e2e  # noqa: E402
import harness  # noqa: E402
from harness import MENU_STAYONTOP, Quillbar  # noqa: E402

SETTINGS = ".\\Quillbar.ini"
SAVED = "Save INI : %s : Quillbar" % SETTINGS
ADAPTER_TITLE = "アダプタ"
# A second signal ends the process at once: no save, no wait for the capture thread (which a
# close gives up to a second).
KILL_LIMIT = 0.5 * harness.SLOWDOWN


def signal_set(app, field):
    """The signals of a /proc status mask of the running program ("SigIgn", "SigCgt")."""
    mask = int(app.status_field(field)[0], 16)
    return {n for n in range(1, 65) if mask & (1 << (n - 1))}


class TraceLogRefused:
    """debug.log as a named pipe, which the program refuses to open: start-up stops before the
    bar at the toolkit's error box, until release() answers it. The trace then goes to the
    program's standard error, where the harness keeps it."""
    TITLE = "Quillbar Error"

    def __init__(self, folder):
        os.mkfifo(os.path.join(folder, "debug.log"))

    def wait_held(self, app):
        app.wait_window(self.TITLE)
        self.app = app

    def release(self):
        self.app.dismiss(self.TITLE)

    def trace(self):
        return harness.trace_lines(harness.read_bytes(self.app.output))


# Start-and-close cycles; more can be asked for through QB_EXIT_CYCLES to measure.
CYCLES = int(os.environ.get("QB_EXIT_CYCLES", "20"))


class CleanExitTest(harness.TempFolderCase):

    def settings_of(self, folder):
        return dict(harness.ini_sections(harness.read_bytes(os.path.join(folder, "Quillbar.ini")))
                    .get("Quillbar", []))

    def start(self, folder, gdb=False, launcher=()):
        """Starts the program once the windows of the last run have gone: a title seen then
        is this run's."""
        harness.poll(lambda: not harness.managed_windows(), 10,
                     what="the last run's windows to go")
        app = Quillbar(self, folder)
        if gdb:
            harness.under_gdb(app)
        app.launcher += list(launcher)
        return app.start()

    def start_capturing(self, folder, gdb=False, launcher=()):
        app = self.start(folder, gdb, launcher)
        app.wait_bar()
        app.wait_trace("\tSuccess")
        return app

    def close(self, app, how):
        if how == "menu":
            app.menu(harness.MENU_EXIT)
        else:
            harness.run(["wmctrl", "-i", "-c", hex(app.bar)], check=True)
        return app.wait_exit(timeout=60)

    def test_every_start_and_close_with_capture_on_ends_normally(self):
        folder = self.demo()
        with open(os.path.join(folder, "Quillbar.ini"), "w") as f:
            f.write("[Quillbar]\nRoPath=%s\nNICIndex=0\n" % os.path.join(folder, "game"))
        # Half the cycles under gdb, which widens any window between the end of the capture
        # thread and the end of the process; each way closed by the menu and by the window
        # manager in turn.
        cycles = list(itertools.islice(
            itertools.cycle(itertools.product((False, True), ("menu", "window manager"))),
            CYCLES))
        failures = []
        for n, (gdb, how) in enumerate(cycles):
            with self.subTest(cycle=n, gdb=gdb, close=how), \
                    self.start_capturing(folder, gdb) as app:
                status = self.close(app, how)
                program = harness.gdb_program_status(app) if gdb else status
                if status != 0 or program != 0:
                    failures.append((n, gdb, how, status, program))
                self.assertEqual(status, 0, app.describe())
                self.assertEqual(program, 0, "gdb did not see the program end normally\n%s"
                                 % app.describe())
                self.assertEqual(app.trace()[-2:], [SAVED, "StopCapture"])
        self.assertEqual(failures, [], "%d of %d exits failed" % (len(failures), len(cycles)))

    def signal_and_expect_a_clean_close(self, app, *signals):
        for sig in signals:
            os.kill(app.proc.pid, sig)
        self.assertEqual(app.wait_exit(), 0, app.describe())
        self.assertEqual(app.trace()[-2:], [SAVED, "StopCapture"])
        return self.settings_of(app.folder)

    def test_termination_signals_close_the_bar_like_the_exit_command(self):
        cases = [
            ("SIGTERM", [signal.SIGTERM]),
            ("SIGHUP", [signal.SIGHUP]),
            ("SIGINT", [signal.SIGINT]),
            # The second comes while the first close is on its way: one close, one save.
            ("SIGTERM and SIGHUP at once", [signal.SIGTERM, signal.SIGHUP]),
        ]
        for name, signals in cases:
            folder = self.demo(name.replace(" ", "_"))
            self.assertNotIn("NICIndex", self.settings_of(folder))
            with self.subTest(name), self.start_capturing(folder) as app:
                # Choices of this run that only the close saves: the adapter taken and the
                # stay-on-top state.
                app.menu(MENU_STAYONTOP)
                harness.poll(lambda: "_NET_WM_STATE_ABOVE" in harness.run(
                    ["xprop", "-id", str(app.bar), "_NET_WM_STATE"]), 10,
                    what="the bar on top")
                saved = self.signal_and_expect_a_clean_close(app, *signals)
                self.assertEqual(saved.get("NICIndex"), "0")
                self.assertEqual(saved.get("StayOnTop"), "1")
                self.assertEqual(app.trace().count(SAVED), 1)

    def assert_still_open(self, app, title):
        """The program keeps running with its dialog open over several retries of the close."""
        time.sleep(0.6)
        self.assertTrue(app.running(), app.describe())
        self.assertIsNotNone(app.find_window(title))
        self.assertNotIn(SAVED, app.trace())

    # -- where a close has to wait: each returns the started program, the title of what holds
    # the close back, what lets it go on, and how to read its trace

    def second_address(self):
        """Two addresses, so that a folder without NICIndex asks for one; added once."""
        if not getattr(self, "has_second_address", False):
            capture_start_e2e.CaptureStartTest.add_second_address(self)
            self.has_second_address = True

    def at_the_adapter_choice(self, folder):
        self.second_address()
        app = self.start(folder)
        app.wait_window(ADAPTER_TITLE)
        # Return takes the first address, 127.0.0.1.
        return app, ADAPTER_TITLE, lambda: app.answer(ADAPTER_TITLE, "Return"), app.trace

    def at_the_prompt(self, folder):
        with open(os.path.join(folder, "Quillbar.ini"), "w") as f:
            f.write("[Quillbar]\nRoPath=%s\nNICIndex=0\n" % os.path.join(folder, "game"))
        app = self.start_capturing(folder)
        app.menu(harness.MENU_TEST)
        app.wait_window(harness.PROMPT_TITLE)

        def cancel():
            # A cancelled prompt is not a number: the command reports it and ends.
            app.answer(harness.PROMPT_TITLE, "Escape")
            app.dismiss()
        return app, harness.PROMPT_TITLE, cancel, app.trace

    def at_a_box_during_start_up(self, folder):
        refused = TraceLogRefused(folder)
        app = self.start(folder)
        refused.wait_held(app)
        return app, refused.TITLE, refused.release, refused.trace

    def test_a_signal_while_the_close_waits_closes_once_it_can(self):
        cases = [
            ("a prompt", self.at_the_prompt),
            # Only one address yet: start-up takes it without asking once it goes on, and the
            # close saves it.
            ("a box during start-up, before the bar", self.at_a_box_during_start_up),
            ("the adapter choice during start-up", self.at_the_adapter_choice),
        ]
        for name, where in cases:
            folder = self.demo(name.replace(" ", "_"))
            with self.subTest(name):
                app, title, let_go, trace = where(folder)
                # Stopped at the end of each case, so that no window of it misleads the next.
                with app:
                    os.kill(app.proc.pid, signal.SIGTERM)
                    self.assert_still_open(app, title)
                    let_go()
                    self.assertEqual(app.wait_exit(), 0, app.describe())
                    self.assertEqual(trace()[-2:], [SAVED, "StopCapture"])
                    self.assertEqual(self.settings_of(folder).get("NICIndex"), "0")

    def test_a_second_signal_while_the_close_waits_ends_the_bar_at_once(self):
        T, H, I = signal.SIGTERM, signal.SIGHUP, signal.SIGINT
        cases = [
            # (name, where the close waits, signals that wait, signals that end it)
            ("SIGTERM twice at the adapter choice", self.at_the_adapter_choice, [T], [T]),
            ("Ctrl+C twice at the adapter choice", self.at_the_adapter_choice, [I], [I]),
            ("SIGHUP, then SIGTERM, at a prompt", self.at_the_prompt, [H], [T]),
            ("SIGTERM twice at a box during start-up", self.at_a_box_during_start_up, [T], [T]),
            ("Ctrl+C twice at a box during start-up", self.at_a_box_during_start_up, [I], [I]),
            # Both come before the main loop has found that the close must wait.
            ("SIGTERM and SIGINT at once at a prompt", self.at_the_prompt, [], [T, I]),
        ]
        for name, where, waiting, ending in cases:
            folder = self.demo(name.replace(" ", "_").replace(",", ""))
            with self.subTest(name):
                app, title, _, _ = where(folder)
                with app:
                    self.end_at_once(app, title, waiting, ending)

    def end_at_once(self, app, title, waiting, ending):
        settings = harness.read_bytes(app.path("Quillbar.ini"))
        for sig in waiting:
            os.kill(app.proc.pid, sig)
        if waiting:
            self.assert_still_open(app, title)
        started = time.monotonic()
        for sig in ending:
            os.kill(app.proc.pid, sig)
        status = app.wait_exit(timeout=10)
        seconds = time.monotonic() - started
        # Killed by the signal, as a shell reports it ("Terminated", status 128 + n).
        self.assertIn(-status, ending, app.describe())
        self.assertLess(seconds, KILL_LIMIT, "the end took %.2f s" % seconds)
        self.assertNotIn(SAVED, app.trace())
        self.assertEqual(harness.read_bytes(app.path("Quillbar.ini")), settings)

    def test_a_signal_ignored_at_start_stays_ignored(self):
        cases = [
            ("under nohup", ["nohup"], signal.SIGHUP),
            # A script's background job ("quillbar &") starts with SIGINT ignored.
            ("SIGINT ignored by the parent", ["sh", "-c", "trap '' INT; exec \"$0\" \"$@\""],
             signal.SIGINT),
        ]
        for name, launcher, ignored in cases:
            folder = self.demo(name.replace(" ", "_"))
            with self.subTest(name), self.start_capturing(folder, launcher=launcher) as app:
                self.assertIn(ignored, signal_set(app, "SigIgn"))
                os.kill(app.proc.pid, ignored)
                time.sleep(0.6)
                self.assertTrue(app.running(), app.describe())
                self.assertNotIn(SAVED, app.trace())
                self.assertIn(ignored, signal_set(app, "SigIgn"))
                # The others still close it the way the exit command does.
                saved = self.signal_and_expect_a_clean_close(app, signal.SIGTERM)
                self.assertEqual(saved.get("NICIndex"), "0")


if __name__ == "__main__":
    capture_start_e2e.require_private_namespace()
    harness.require_tools("gdb")
    harness.main()
