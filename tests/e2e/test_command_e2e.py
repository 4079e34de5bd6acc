"""End-to-end tests of the popup command that fills the bar's slots by hand: its prompts,
the answers it refuses, the slot index that walks on and wraps, and the icons it draws."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import ERROR_TITLE, PROMPT_TITLE, Quillbar  # noqa: E402

sys.path.insert(0, harness.TOOLS)
import make_demo_folder as demo  # noqa: E402
from bmp import MAGENTA  # noqa: E402

RED_POTION = demo.potion_icon(demo.ITEMS[501][1])
ORANGE_POTION = demo.potion_icon(demo.ITEMS[502][1])
BLUE_POTION = demo.potion_icon(demo.ITEMS[505][1])
HEAL = demo.skill_icon(demo.SKILLS[28][2])
PLACEHOLDER = demo.placeholder_icon

# Icon rows below the slot's key label, which is drawn over the icon's upper part.
ICON_ROWS = range(14, 24)
NOT_A_NUMBER = "はlongに変換できませんでした。"


class TestCommandCase(harness.TempFolderCase):

    def setUp(self):
        super().setUp()
        self.folder = self.demo()

    def start(self):
        self.app = Quillbar(self, self.folder).start()
        self.app.wait_bar()
        self.app.settle_capture()
        # The bar with every slot empty: what a magenta icon pixel lets through.
        self.empty = self.app.client_view(self.app.settled_screenshot())
        return self.app

    def command(self, answers, prompts=None):
        """Runs the test command: each answer is typed and confirmed, None cancels.
        prompts, when given, are the texts the prompts must show (checked through AT-SPI)."""
        self.app.menu(harness.MENU_TEST)
        for n, answer in enumerate(answers):
            if prompts is not None:
                dialog = self.app.dialog_texts(title=PROMPT_TITLE, want=prompts[n])
                if dialog is not None:
                    self.assertIn(prompts[n], dialog["labels"])
            if answer is None:
                self.app.answer(PROMPT_TITLE, "Escape")
            else:
                self.app.answer(PROMPT_TITLE, "Return", text=answer)

    def slots_show(self, expected):
        """Waits until every slot of expected ({slot: drawing or None for empty}) shows it."""
        def mismatch(view):
            for slot, drawing in expected.items():
                for iy in ICON_ROWS:
                    for ix in range(24):
                        cx, cy = harness.icon_pixel(slot, ix, iy)
                        want = drawing(ix, iy) if drawing else MAGENTA
                        if want == MAGENTA:
                            want = self.empty.pixel(cx, cy)
                        if view.pixel(cx, cy) != want:
                            return "slot %d icon pixel (%d, %d): %r, not %r" % (
                                slot, ix, iy, view.pixel(cx, cy), want)
            return None

        last = [None]

        def check(shot):
            last[0] = mismatch(self.app.client_view(shot))
            return last[0] is None
        try:
            self.app.wait_pixels(check)
        except AssertionError:
            self.fail("%s (windows: %r)" % (last[0], self.app.titles()))

    def refused(self, answers, message):
        self.command(answers)
        self.app.wait_window(ERROR_TITLE)
        self.app.check_box_text(message)
        self.app.dismiss()

    def exit_cleanly(self):
        status, seconds = self.app.exit_via_menu()
        self.assertEqual(status, 0, self.app.describe())
        self.assertLess(seconds, harness.EXIT_LIMIT, "exit took %.2f s" % seconds)


class FillingTest(TestCommandCase):

    def test_entries_fill_the_slots_one_after_another(self):
        self.start()
        self.command(["0", "501", "3"], prompts=["タイプを入力してください。(0)",
                                               "アイテムIDを入力してください。(0)",
                                               "個数を入力してください。(0)"])
        self.slots_show({0: RED_POTION, 1: None})
        self.command(["1", "28", "0"], prompts=["タイプを入力してください。(1)",
                                              "スキルIDを入力してください。(1)",
                                              "スキルLvを入力してください。(1)"])
        self.slots_show({0: RED_POTION, 1: HEAL, 2: None})
        self.assertNotIn(ERROR_TITLE, self.app.titles())
        self.exit_cleanly()

    def test_index_wraps_to_the_first_slot_after_the_last(self):
        self.start()
        for _ in range(27):
            self.command(["0", "501", "1"])
        self.slots_show({slot: RED_POTION for slot in range(27)})
        self.command(["0", "505", "1"])
        self.slots_show({0: BLUE_POTION, 1: RED_POTION, 26: RED_POTION})
        self.exit_cleanly()

    def test_entry_without_icon_or_placeholder_keeps_the_index(self):
        os.remove(os.path.join(self.folder, "no_image.bmp"))
        self.start()
        self.command(["0", "9999", "1"])
        harness.poll(lambda: "        LoadFile : .\\no_image.bmp" in self.app.trace(), 10,
                     what="the placeholder's trace line")
        self.assertNotIn(ERROR_TITLE, self.app.titles())
        self.command(["0", "502", "1"])
        self.slots_show({0: ORANGE_POTION, 1: None})
        self.exit_cleanly()

    def test_broken_icon_files_show_the_placeholder(self):
        info = struct.pack("<IiiHHIIiiII", 40, 30000, 30000, 1, 24, 0, 30000 * 30000 * 3,
                           0, 0, 0, 0)
        # A complete one-bit bitmap of 16384 by 16384 (32 MiB), far above the size bound:
        # refused from its headers, where decoding it held the bar for many seconds.
        huge_pixels = 16384 // 8 * 16384
        huge_info = struct.pack("<IiiHHIIiiII", 40, 16384, 16384, 1, 1, 0, huge_pixels,
                                2835, 2835, 2, 0)
        huge = (struct.pack("<2sIHHI", b"BM", 62 + huge_pixels, 0, 0, 62) + huge_info
                + b"\0\0\0\0\xff\xff\xff\0" + bytes(huge_pixels))
        broken = {
            503: b"",
            504: b"BM" + bytes(range(256)) * 8,
            505: struct.pack("<2sIHHI", b"BM", 54, 0, 0, 54) + info,  # a huge size, no pixels
            506: huge,
        }
        for item, data in broken.items():
            harness.write_bytes(os.path.join(self.folder, "0item", "%05d.bmp" % item), data)
        self.start()
        placeholder = "        LoadFile : .\\no_image.bmp"
        for n, item in enumerate(broken, start=1):
            self.command(["0", str(item), "1"])
            harness.poll(lambda: self.app.trace().count(placeholder) == n, 15,
                         what=lambda: "the placeholder for item %d (windows: %r)"
                         % (item, self.app.titles()))
            self.assertEqual(self.app.titles(), [harness.BAR_TITLE])
        self.slots_show({0: PLACEHOLDER, 1: PLACEHOLDER, 2: PLACEHOLDER, 3: PLACEHOLDER,
                         4: None})
        self.exit_cleanly()

    def test_limits_of_the_answers(self):
        self.start()
        # A leading blank is read; the smallest 32-bit id is an id (it has no icon file,
        # so the placeholder shows) and the index walks on.
        self.command([" 0", "-2147483648", "1"])
        self.slots_show({0: PLACEHOLDER, 1: None})
        self.assertIn("        LoadFile : .\\0item\\-2147483648.bmp", self.app.trace())
        self.command(["0", "505", "-2147483648"])
        self.slots_show({0: PLACEHOLDER, 1: BLUE_POTION, 2: None})
        self.exit_cleanly()


class RefusalTest(TestCommandCase):

    def test_refused_answers_change_no_slot(self):
        self.start()
        cases = [
            # (answers, None = cancel; the box's text)
            (["1 "], "1 " + NOT_A_NUMBER),
            ([None], NOT_A_NUMBER),
            (["2"], "0か1を入力してください。"),
            (["-1"], "0か1を入力してください。"),
            (["0", "2147483648"], "2147483648" + NOT_A_NUMBER),
            (["1", "0x1C"], "0x1C" + NOT_A_NUMBER),
            (["0", "501", None], NOT_A_NUMBER),
            (["1", "28", "5x"], "5x" + NOT_A_NUMBER),
        ]
        for answers, message in cases:
            with self.subTest(answers=answers):
                self.refused(answers, message)
        # Nothing was filled, and the next entry still goes to the first slot.
        self.slots_show({slot: None for slot in range(27)})
        self.command(["0", "501", "1"])
        self.slots_show({0: RED_POTION, 1: None})
        self.exit_cleanly()


if __name__ == "__main__":
    harness.main()
