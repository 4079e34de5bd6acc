"""End-to-end tests of the program's end with capture on: every start-and-close cycle ends
normally with status 0, also under gdb, and SIGTERM, SIGHUP and SIGINT close the bar the way
the exit command does.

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
# Start-and-close cycles; more can be asked for through QB_EXIT_CYCLES to measure.
CYCLES = int(os.environ.get("QB_EXIT_CYCLES", "20"))


class CleanExitTest(harness.TempFolderCase):

    def settings_of(self, folder):
        return dict(harness.ini_sections(harness.read_bytes(os.path.join(folder, "Quillbar.ini")))
                    .get("Quillbar", []))

    def start_capturing(self, folder, gdb=False):
        app = Quillbar(self, folder)
        if gdb:
            harness.under_gdb(app)
        app.start()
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
                self.assertEqual(app.trace()[-2:], ["Save INI : %s : Quillbar" % SETTINGS,
                                                    "StopCapture"])
        self.assertEqual(failures, [], "%d of %d exits failed" % (len(failures), len(cycles)))

    def signal_and_expect_a_clean_close(self, app, *signals):
        for sig in signals:
            os.kill(app.proc.pid, sig)
        self.assertEqual(app.wait_exit(), 0, app.describe())
        self.assertEqual(app.trace()[-2:], ["Save INI : %s : Quillbar" % SETTINGS,
                                            "StopCapture"])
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
                self.assertEqual(app.trace().count("Save INI : %s : Quillbar" % SETTINGS), 1)

    def assert_still_open(self, app, title):
        """The program keeps running with its dialog open over several retries of the close."""
        time.sleep(0.6)
        self.assertTrue(app.running(), app.describe())
        self.assertIsNotNone(app.find_window(title))
        self.assertNotIn("Save INI : %s : Quillbar" % SETTINGS, app.trace())

    def test_a_signal_during_a_prompt_closes_once_the_prompt_is_answered(self):
        app = self.start_capturing(self.demo())
        app.menu(harness.MENU_TEST)
        app.wait_window(harness.PROMPT_TITLE)
        os.kill(app.proc.pid, signal.SIGTERM)
        self.assert_still_open(app, harness.PROMPT_TITLE)
        # A cancelled prompt is not a number: the command reports it and ends.
        app.answer(harness.PROMPT_TITLE, "Escape")
        app.dismiss()
        self.assertEqual(app.wait_exit(), 0, app.describe())
        self.assertEqual(app.trace()[-2:], ["Save INI : %s : Quillbar" % SETTINGS,
                                            "StopCapture"])

    def test_a_signal_during_start_up_closes_once_start_up_has_finished(self):
        capture_start_e2e.CaptureStartTest.add_second_address(self)
        app = Quillbar(self, self.demo()).start()
        app.wait_window("アダプタ")
        os.kill(app.proc.pid, signal.SIGTERM)
        self.assert_still_open(app, "アダプタ")
        app.answer("アダプタ", "Return")  # the first address, 127.0.0.1
        self.assertEqual(app.wait_exit(), 0, app.describe())
        self.assertEqual(app.trace()[-2:], ["Save INI : %s : Quillbar" % SETTINGS,
                                            "StopCapture"])
        self.assertEqual(self.settings_of(app.folder).get("NICIndex"), "0")


if __name__ == "__main__":
    capture_start_e2e.require_private_namespace()
    harness.require_tools("gdb")
    harness.main()
