"""The README's demo, end to end: the lines of its "see the bar work without the game" block,
taken from the README itself and run with bash from the clone's top folder, fill the real bar
in the demo folder, every time they are pasted. And the fake game server's exit status, which
those lines end with: a delivered list is a success, a list that went nowhere and a script that
cannot be played are one-line failures.

Runs as root in a fresh network namespace whose only interface is loopback (see
tools/in_netns.sh), so 127.0.0.1 is the first address (NICIndex=0) and port 6900 is ours.
"""
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

import harness
from harness import Quillbar, TempFolderCase, icon_pixel

sys.path.insert(0, harness.TOOLS)
import fake_game_server as fgs  # noqa: E402

README = os.path.join(harness.SOURCE_DIR, "README.md")
SERVER = os.path.join(harness.TOOLS, "fake_game_server.py")

# What the README says its lines send: slot 0 a red potion x3, slot 1 Heal at level 10.
DEMO_LIST = [(0, 501, 3), (1, 28, 10)]
RED_POTION = (220, 30, 30)   # item 501 of the demo folder
HEAL = (80, 220, 120)        # skill 28, icon al_heal
# Pasting once may work by luck where a race is lost now and then.
PASTES = 5


def readme_demo_lines():
    """The fenced sh block that follows the "see the bar work without the game" paragraph."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    start = text.find("see the bar work without the game")
    if start < 0:
        raise AssertionError("README.md has no \"see the bar work without the game\" paragraph")
    block = re.compile(r"^```sh\n(.*?)^```$", re.S | re.M).search(text, start)
    if block is None:
        raise AssertionError("no ```sh block follows the README's demo paragraph")
    return block.group(1)


def ipv4_addresses():
    out = harness.run(["ip", "-4", "-o", "addr", "show"], check=True)
    return [line.split()[3].split("/")[0] for line in out.splitlines()]


def require_private_namespace(test):
    if os.geteuid() != 0:
        test.skipTest("needs root in a private network namespace")
    if ipv4_addresses() != ["127.0.0.1"]:
        test.skipTest("needs a network namespace with only 127.0.0.1 (tools/in_netns.sh); "
                      "have %r" % ipv4_addresses())


class ReadmeDemoTest(TempFolderCase):
    def setUp(self):
        super().setUp()
        require_private_namespace(self)
        self.lines = readme_demo_lines()
        self.folder = self.demo("demo")
        with open(os.path.join(self.folder, "Quillbar.ini"), "w") as f:
            f.write("[Quillbar]\nRoPath=%s\nNICIndex=0\n" % os.path.join(self.folder, "game"))

    def paste(self):
        """Runs the README's lines as one bash script from the clone's top folder; returns
        (status, output, whether a process they started outlived them)."""
        # The output goes to a file: a pipe would also wait for whatever the lines left
        # running in the background.
        with tempfile.TemporaryFile(dir=self.root) as out:
            lines = subprocess.Popen(["bash", "-e", "-c", self.lines], cwd=harness.SOURCE_DIR,
                                     stdout=out, stderr=subprocess.STDOUT,
                                     start_new_session=True)
            self.addCleanup(self.kill_group, lines.pid)
            try:
                lines.wait(timeout=60)
            except subprocess.TimeoutExpired:
                raise AssertionError("the README's lines did not end within 60 s")
            left = self.group_alive(lines.pid)
            out.seek(0)
            return lines.returncode, out.read().decode("utf-8", "replace"), left

    @staticmethod
    def group_alive(pgid):
        try:
            os.killpg(pgid, 0)
            return True
        except ProcessLookupError:
            return False

    def kill_group(self, pgid):
        if self.group_alive(pgid):
            os.killpg(pgid, signal.SIGKILL)

    def test_pasted_lines_fill_the_bar_every_time(self):
        bar = Quillbar(self, self.folder,
                       env={"WINEPREFIX": os.path.join(self.folder, "wineprefix")}).start()
        bar.wait_bar()
        bar.wait_trace("\tSuccess")

        one_list = fgs.hotkey_list_trace(DEMO_LIST)

        def lists_in_trace(count):
            lines = [l for l in bar.trace() if l == "case 0x02B9" or l.startswith("    ")
                     and ": Flag=" in l]
            return lines if len(lines) >= count else None
        for n in range(1, PASTES + 1):
            status, out, left = self.paste()
            self.assertEqual(0, status, "paste %d of the README's lines:\n%s" % (n, out))
            # A server left in the background would hold the next paste's port.
            self.assertFalse(left, "paste %d of the README's lines left a process behind" % n)
            lines = harness.poll(lambda: lists_in_trace(n * len(one_list)), 30,
                                 what="the list of paste %d in the trace" % n)
            self.assertEqual(one_list * n, lines)

        def shows(view, slot, colour):
            # Somewhere in the icon's lower half, clear of the key labels.
            return any(view.pixel(*icon_pixel(slot, ix, iy)) == colour
                       for ix in range(4, 16) for iy in range(14, 20))
        shot = bar.wait_pixels(lambda s: shows(bar.client_view(s), 0, RED_POTION) and
                               shows(bar.client_view(s), 1, HEAL), what="the demo list on the bar")
        view = bar.client_view(shot)
        cx, cy = harness.cell_origin(1)
        level = [view.pixel(cx + x, cy + y) for x in range(20, 36) for y in range(20, 33)]
        self.assertIn((0, 0, 0), level, "skill level 10 of slot 1 drawn in black")
        self.assertEqual(0, bar.exit_via_menu()[0])


class FakeServerExitTest(TempFolderCase):
    """The fake game server's exit status and its one line on failure, as the demo's user
    sees them."""

    def setUp(self):
        super().setUp()
        require_private_namespace(self)

    def start_server(self, *args):
        server = subprocess.Popen([sys.executable, SERVER] + list(args), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        self.addCleanup(lambda: server.poll() is None and (server.kill(), server.wait()))
        ready, _, _ = select.select([server.stdout], [], [], 30)
        self.assertTrue(ready and server.stdout.readline().startswith(b"listening on "),
                        "the fake server did not say it listens")
        return server

    def finish(self, server):
        out, err = server.communicate(timeout=60)
        return server.returncode, err.decode("utf-8", "replace").splitlines()

    def test_a_client_that_had_the_list_is_a_success(self):
        def reads_then_closes(s):
            got = b""
            while len(got) < 191:
                got += s.recv(4096)

        def leaves_it_unread(s):
            # The README's old client: its close, with bytes unread, resets the connection.
            time.sleep(0.5)

        def stays_past_the_linger(s):
            time.sleep(1.5)

        def resets_at_once(s):
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

        cases = [
            # name, server arguments, what the client does before it closes, exit status
            ("reads the list, then closes", [], reads_then_closes, 0),
            ("closes with the list unread", [], leaves_it_unread, 0),
            ("still connected when the linger ends", ["--linger", "0.5"],
             stays_past_the_linger, 0),
            ("closes before the list is written", ["wait:0.5"], lambda s: None, 1),
            ("resets before the list is written", ["wait:0.5"], resets_at_once, 1),
        ]
        for name, args, client, status in cases:
            with self.subTest(name):
                server = self.start_server(*(args + ["hotkeys:0,501,3/1,28,10"]))
                with socket.create_connection(("127.0.0.1", 6900), timeout=30) as s:
                    client(s)
                code, err = self.finish(server)
                self.assertEqual(status, code, err)
                if status == 0:
                    self.assertEqual([], err)
                else:
                    self.assertEqual(1, len(err), err)
                    self.assertTrue(
                        err[0].startswith("fake_game_server: the client took only 0 of"), err)

    def test_no_client_is_one_line(self):
        server = self.start_server("--accept-timeout", "0.2", "hotkeys:0,501,3")
        code, err = self.finish(server)
        self.assertEqual(1, code)
        self.assertEqual(["fake_game_server: no client connected within 0.2 s"], err)

    def test_its_own_client_gets_the_list(self):
        done = subprocess.run([sys.executable, SERVER, "--client", "hotkeys:0,501,3", "wait:0.2",
                               "hotkeys:1,28,10"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((0, b""), (done.returncode, done.stderr))
        self.assertIn(b"delivered 382 bytes", done.stdout)



class ScriptErrorTest(TempFolderCase):
    """A script that cannot be played: one line naming what is wrong, status 2, no listening."""

    def test_a_script_that_cannot_be_played_is_one_line(self):
        cases = [
            # name, file content (None: command-line steps only), steps, words of the line
            ("cut-off JSON", '[[{"hotkeys": [[0, 501, 3]]}],\n', [], "not a JSON script"),
            ("an entry without its list", '[[{"hotkeys": [0, 501, 3]}]]', [],
             "step 1 "),
            ("an item outside a write", '[{"hotkeys": [[0, 501, 3]]}]', [],
             "written inside a list"),
            ("an object for the script", '{"hotkeys": [[0, 501, 3]]}', [], "a JSON list"),
            ("a missing field", '[{"wait": 0}, [{"fixed": 128}]]', [], '"length" is missing'),
            ("an id too large", '[[{"variable": 70000}]]', [], "step 1 "),
            ("the file as a step", None, ["script.json"], "--script FILE"),
            ("a short entry", None, ["hotkeys:0,501"], "hotkeys:0,501"),
        ]
        for name, content, steps, words in cases:
            with self.subTest(name):
                args = steps
                if content is not None:
                    path = os.path.join(self.root, "script.json")
                    with open(path, "w") as f:
                        f.write(content)
                    args = ["--script", path]
                done = subprocess.run([sys.executable, SERVER] + args, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=30)
                err = done.stderr.decode("utf-8", "replace").splitlines()
                self.assertEqual(2, done.returncode, err)
                self.assertEqual(1, len(err), err)
                self.assertTrue(err[0].startswith("fake_game_server: "), err)
                self.assertIn(words, err[0])
                self.assertEqual(b"", done.stdout)  # it never listened


if __name__ == "__main__":
    harness.main()
