"""End-to-end tests of the capture start-up: the adapter address (only one, or the user's
choice), an unprivileged user with and without CAP_NET_RAW and a missing packet length table.

Runs as root in a fresh network namespace whose only interface is loopback (see
tools/in_netns.sh), so the capture opens on 127.0.0.1 and any second address is our own.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import ERROR_TITLE, NOBODY, Quillbar  # noqa: E402

EXIT_LIMIT = harness.EXIT_LIMIT
SECOND_ADDRESS = "10.9.0.1"
CAP_NET_RAW = 13


def ipv4_addresses():
    out = harness.run(["ip", "-4", "-o", "addr", "show"], check=True)
    return [line.split()[3].split("/")[0] for line in out.splitlines()]


def require_private_namespace():
    if os.geteuid() != 0 or shutil.which("ip") is None:
        print("capture e2e: needs root and ip; skipped", file=sys.stderr)
        sys.exit(harness.SKIPPED)
    if ipv4_addresses() != ["127.0.0.1"]:
        print("capture e2e: needs a network namespace with only 127.0.0.1 (tools/in_netns.sh); "
              "have %r; skipped" % ipv4_addresses(), file=sys.stderr)
        sys.exit(harness.SKIPPED)


class CaptureStartTest(harness.TempFolderCase):

    def exit_cleanly(self, app):
        status, seconds = app.exit_via_menu()
        self.assertEqual(status, 0, app.describe())
        self.assertLess(seconds, EXIT_LIMIT, "exit took %.2f s" % seconds)

    def settings(self, app):
        return dict(harness.ini_sections(harness.read_bytes(app.path("Quillbar.ini")))["Quillbar"])

    def add_second_address(self):
        """A second interface with its own address, inside this namespace only."""
        def ip(*args):
            return subprocess.run(["ip"] + list(args), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0
        if ip("link", "add", "qbdummy0", "type", "dummy"):
            device, peer = "qbdummy0", None
        elif ip("link", "add", "qbveth0", "type", "veth", "peer", "name", "qbveth1"):
            device, peer = "qbveth0", "qbveth1"  # no dummy driver here: a veth pair will do
        else:
            self.skipTest("cannot add a network interface")
        self.addCleanup(ip, "link", "del", device)
        self.assertTrue(ip("addr", "add", SECOND_ADDRESS + "/24", "dev", device))
        self.assertTrue(ip("link", "set", device, "up"))
        if peer:
            ip("link", "set", peer, "up")
        self.assertEqual(ipv4_addresses(), ["127.0.0.1", SECOND_ADDRESS])

    def test_one_address_is_taken_without_asking(self):
        app = Quillbar(self, self.demo()).start()
        app.wait_bar()
        app.wait_trace("\tSuccess")
        self.assertEqual(app.titles(), [harness.BAR_TITLE])
        lines = [line for line in app.trace() if line != "Entry"]
        start = lines.index("StartCapture")
        self.assertEqual(lines[start:start + 3],
                         ["StartCapture", "Address : 127.0.0.1", "\tSuccess"])
        self.exit_cleanly(app)
        self.assertEqual(self.settings(app)["NICIndex"], "0")

    def test_two_addresses_are_offered_and_a_cancel_is_stored(self):
        self.add_second_address()
        app = Quillbar(self, self.demo()).start()
        app.wait_bar()
        app.wait_window("アダプタ")
        dialog = app.dialog_texts(title="アダプタ", want="使用するアダプタを選択してください。")
        if dialog is not None:
            self.assertEqual(dialog["cells"], ["127.0.0.1", SECOND_ADDRESS])
        app.answer("アダプタ", "Escape")
        app.wait_window(ERROR_TITLE)
        app.check_box_text("正しく選択してください。")
        app.dismiss()
        self.assertNotIn("\tSuccess", app.trace())
        self.exit_cleanly(app)
        self.assertEqual(self.settings(app)["NICIndex"], "-1")

    def test_an_unprivileged_user_captures_with_cap_net_raw_alone(self):
        cases = [
            # (name, capabilities, the effective set, the box shown, NICIndex after the exit)
            # Without any, the address list fails before any choice: the index stays unchosen
            # and the bar runs on.
            ("no capability", [], 0, "WSASocketによるRAW Socketの作成に失敗しました。", "-1"),
            # The packet socket and its promiscuous membership need CAP_NET_RAW only; the queue
            # cannot pass net.core.rmem_max without CAP_NET_ADMIN, and that is no failure.
            ("CAP_NET_RAW only", ["net_raw"], 1 << CAP_NET_RAW, None, "0"),
        ]
        for name, caps, effective, box, index in cases:
            with self.subTest(name):
                folder = self.demo(name.replace(" ", "-"))
                harness.chown_tree(folder, NOBODY, NOBODY)
                app = Quillbar(self, folder, user=NOBODY, caps=caps).start()
                app.wait_bar()
                self.assertEqual(app.status_field("Uid")[:2], [str(NOBODY)] * 2)
                self.assertEqual(int(app.status_field("CapEff")[0], 16), effective)
                if box is None:
                    app.wait_trace("\tSuccess")
                    lines = [line for line in app.trace() if line != "Entry"]
                    start = lines.index("StartCapture")
                    self.assertEqual(lines[start:start + 3],
                                     ["StartCapture", "Address : 127.0.0.1", "\tSuccess"])
                    self.assertEqual(app.titles(), [harness.BAR_TITLE])
                else:
                    app.wait_window(ERROR_TITLE)
                    app.check_box_text(box)
                    app.dismiss()
                    self.assertNotIn("Address : 127.0.0.1", app.trace())
                self.assertIsNotNone(app.visible_bar())
                self.exit_cleanly(app)
                self.assertEqual(self.settings(app)["NICIndex"], index)

    def test_missing_packet_length_table_ends_the_program(self):
        folder = self.demo()
        os.remove(os.path.join(folder, "PacketLength.txt"))
        settings = harness.read_bytes(os.path.join(folder, "Quillbar.ini"))
        app = Quillbar(self, folder).start()
        app.wait_bar()
        app.wait_window(ERROR_TITLE)
        self.assertIsNotNone(app.visible_bar(), "the box comes while the bar is shown")
        app.check_box_text("PacketLengthが読み込めませんでした。")
        boxes = 0
        while app.running() or app.find_window(ERROR_TITLE):
            if app.find_window(ERROR_TITLE):
                app.dismiss()
                boxes += 1
            time.sleep(0.05)
        self.assertEqual(boxes, 1)
        self.assertEqual(app.wait_exit(), 255)
        self.assertNotIn("StartCapture", app.trace())
        self.assertEqual(harness.read_bytes(app.path("Quillbar.ini")), settings)


if __name__ == "__main__":
    require_private_namespace()
    harness.main()
