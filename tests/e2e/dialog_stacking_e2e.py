"""End-to-end test of where the program's dialogs stand: every dialog and message box that
opens while the bar is shown stands above the bar in the window manager's stacking order,
whether the bar stays on top or not.

Runs as root in a fresh network namespace whose only interface is loopback (see
tools/in_netns.sh): the adapter choice needs a second address of our own, and a run as an
unprivileged user gives the capture start's error box.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import capture_start_e2e  # noqa: E402
from harness import ERROR_TITLE, MENU_SKIN, MENU_TEST, NOBODY, PROMPT_TITLE, Quillbar  # noqa: E402

ADAPTER_TITLE = "アダプタ"
SKIN_TITLE = "スキン"


def stacking():
    """The managed windows from bottom to top."""
    out = harness.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], check=True)
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]


class DialogStackingTest(harness.TempFolderCase):

    add_second_address = capture_start_e2e.CaptureStartTest.add_second_address
    exit_cleanly = capture_start_e2e.CaptureStartTest.exit_cleanly

    # Each run: what it needs, then the dialogs in the order they come, each with the keys
    # (and text) that answer it. A step with a menu item first opens that command.
    RUNS = [
        ("first start with two addresses, then the skin and test commands", {"second address"}, [
            (None, ADAPTER_TITLE, None, ["Escape"]),
            (None, ERROR_TITLE, None, ["Return"]),  # 正しく選択してください。
            (MENU_SKIN, SKIN_TITLE, None, ["Escape"]),
            (MENU_TEST, PROMPT_TITLE, "x", ["Return"]),
            (None, ERROR_TITLE, None, ["Return"]),  # xはlongに変換できませんでした。
        ]),
        ("no packet length table", {"no packet lengths"}, [
            (None, ERROR_TITLE, None, ["Return"]),  # PacketLengthが読み込めませんでした。
        ]),
        ("no capture privilege", {"unprivileged"}, [
            (None, ERROR_TITLE, None, ["Return"]),  # WSASocketによるRAW Socketの作成に…
        ]),
    ]

    def test_dialogs_stand_above_the_bar(self):
        for stay_on_top in ("0", "1"):
            for n, (name, needs, steps) in enumerate(self.RUNS):
                with self.subTest(run=name, StayOnTop=stay_on_top):
                    self.check_run("work%s%d" % (stay_on_top, n), stay_on_top, needs, steps)

    def check_run(self, folder_name, stay_on_top, needs, steps):
        folder = self.demo(folder_name)
        with open(os.path.join(folder, "Quillbar.ini"), "a") as f:
            f.write("StayOnTop=%s\n" % stay_on_top)
        user = None
        if "second address" in needs and len(capture_start_e2e.ipv4_addresses()) < 2:
            self.add_second_address()
        if "no packet lengths" in needs:
            os.remove(os.path.join(folder, "PacketLength.txt"))
        if "unprivileged" in needs:
            harness.chown_tree(folder, NOBODY, NOBODY)
            user = NOBODY
        with Quillbar(self, folder, user=user).start() as app:
            bar = app.wait_bar()
            above = "_NET_WM_STATE_ABOVE" in harness.run(["xprop", "-id", str(bar),
                                                          "_NET_WM_STATE"])
            self.assertEqual(above, stay_on_top == "1")
            for menu_item, title, text, answer in steps:
                if menu_item is not None:
                    app.menu(menu_item)
                dialog = app.wait_window(title)
                order = self.settled_stacking(bar, dialog)
                self.assertGreater(order.index(dialog), order.index(bar),
                                   "%r (%#x) under the bar (%#x): %s"
                                   % (title, dialog, bar, [hex(w) for w in order]))
                harness.activate(dialog)
                if text is not None:
                    harness.run(["xdotool", "type", "--delay", "15", "--", text], check=True)
                harness.keys(*answer)
                app.wait_gone(dialog)
            if "no packet lengths" in needs:
                self.assertEqual(app.wait_exit(), 255)
            else:
                self.exit_cleanly(app)

    @staticmethod
    def settled_stacking(bar, dialog):
        """The stacking order once both windows are in it and it has stopped changing: the
        window manager may still restack right after a window maps."""
        harness.poll(lambda: {bar, dialog} <= set(stacking()), 10,
                     what="the bar and the dialog in the stacking order")
        last = [None]

        def probe():
            time.sleep(0.2)
            order = stacking()
            same = order == last[0]
            last[0] = order
            return order if same else None
        return harness.poll(probe, 10, what="a settled stacking order")


if __name__ == "__main__":
    capture_start_e2e.require_private_namespace()
    harness.main()
