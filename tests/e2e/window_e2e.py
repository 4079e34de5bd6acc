"""End-to-end tests of the bar window: place and frame, start-up trace and settings, mouse,
close requests, start-up failures, the skin command and hostile input files."""
import os
import random
import shutil
import stat
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import ERROR_TITLE, MENU_SKIN, MENU_STAYONTOP, Quillbar  # noqa: E402

EXIT_LIMIT = harness.EXIT_LIMIT

DEFAULT_PANEL = (58, 74, 110)
SAKURA_PANEL = (150, 80, 110)
# Client points where every row of the demo skins shows its plain panel colour.
PANEL_POINTS = [(270, 5 + 34 * row) for row in range(3)] + [(117, 20), (1, 90)]

WINDOWS_RO_PATH = "C:\\Program Files\\Gravity\\RagnarokOnline"
# The toolkit's box for a trace log that cannot be opened.
LOG_ERROR_TITLE = "Quillbar Error"
SETTINGS = ".\\Quillbar.ini"


def panel_is(colour):
    def check(app, shot):
        return all(app.client_pixel(shot, x, y) == colour for x, y in PANEL_POINTS)
    return check


class BarCase(harness.TempFolderCase):
    """Starts the program in a folder and ends it cleanly."""

    def start(self, folder, **kwargs):
        """Starts the program and waits for its bar; used as a context manager it is
        stopped at the end of the block (for subtests), else at the end of the test."""
        app = Quillbar(self, folder, **kwargs).start()
        app.wait_bar()
        return app

    def exit_cleanly(self, app):
        status, seconds = app.exit_via_menu()
        self.assertEqual(status, 0, app.describe())
        self.assertLess(seconds, EXIT_LIMIT, "exit took %.2f s" % seconds)
        trace = app.trace()
        self.assertEqual(trace[-2:], ["Save INI : %s : Quillbar" % SETTINGS, "StopCapture"])
        return trace

    def settings(self, app):
        return dict(harness.ini_sections(harness.read_bytes(app.path("Quillbar.ini")))
                    .get("Quillbar", []))

    def wait_panel(self, app, colour):
        check = panel_is(colour)
        return app.wait_pixels(lambda shot: check(app, shot), what="panel colour %r" % (colour,))

    @staticmethod
    def above(app):
        state = harness.run(["xprop", "-id", str(app.bar), "_NET_WM_STATE"])
        return "_NET_WM_STATE_ABOVE" in state

    def check_drag(self, app, press, move, steps, expected):
        """Presses the left button at a point of the window (outer coordinates, its
        one-pixel border included), moves the pointer by move in steps and lets go; the
        window must then stand moved by expected, and stay there."""
        x0, y0, _, _ = harness.window_geometry(app.bar)
        px, py = x0 + press[0], y0 + press[1]
        harness.run(["xdotool", "mousemove", str(px), str(py)], check=True)
        harness.run(["xdotool", "mousedown", "1"], check=True)
        for step in range(1, steps + 1):
            harness.run(["xdotool", "mousemove", str(px + move[0] * step // steps),
                         str(py + move[1] * step // steps)], check=True)
            if steps <= 4:
                time.sleep(0.05)
        harness.run(["xdotool", "mouseup", "1"], check=True)
        moved = (x0 + expected[0], y0 + expected[1]) + harness.OUTER
        if expected != (0, 0):
            harness.poll(lambda: harness.window_geometry(app.bar) == moved, 10,
                         what=lambda: "the bar at %r (is at %r)"
                         % (moved, harness.window_geometry(app.bar)))
        # Once the button is up the bar stays where it is, and so does a bar that never
        # moved: a late jump would show here.
        harness.run(["xdotool", "mousemove_relative", "--", "30", "30"], check=True)
        time.sleep(0.3)
        self.assertEqual(harness.window_geometry(app.bar), moved)


class PlaceAndFrameTest(BarCase):

    def test_centred_without_caption_with_a_thin_border(self):
        app = self.start(self.demo())
        app.settle_capture()
        screen_w, screen_h = harness.SCREEN
        centred = ((screen_w - harness.OUTER[0]) // 2, (screen_h - harness.OUTER[1]) // 2)
        self.assertEqual(centred, (371, 332))
        for frame in (False, True):
            self.assertEqual(harness.window_geometry(app.bar, frame=frame),
                             centred + harness.OUTER, "frame=%s" % frame)
        extents = harness.run(["xprop", "-id", str(app.bar), "_NET_FRAME_EXTENTS"])
        self.assertIn("= 0, 0, 0, 0", extents)

        shot = self.wait_panel(app, DEFAULT_PANEL)
        x0, y0 = centred
        w, h = harness.OUTER
        ring = [(x, 0) for x in range(w)] + [(x, h - 1) for x in range(w)]
        ring += [(0, y) for y in range(h)] + [(w - 1, y) for y in range(h)]
        for x, y in ring:
            inside = (min(max(x, 1), w - 2), min(max(y, 1), h - 2))
            self.assertNotEqual(shot.pixel(x0 + x, y0 + y),
                                shot.pixel(x0 + inside[0], y0 + inside[1]),
                                "border pixel (%d, %d) looks like the skin inside it" % (x, y))
        self.exit_cleanly(app)

    def test_stay_on_top_command(self):
        cases = [
            # (StayOnTop in the settings, on top after each command, StayOnTop saved)
            (None, [True], "1"),
            (None, [True, False], "0"),
            ("1", [], "1"),
            ("1", [False], "0"),
        ]
        for n, (stored, states, saved) in enumerate(cases):
            with self.subTest(stored=stored, commands=len(states)):
                folder = self.demo("work%d" % n)
                if stored is not None:
                    with open(os.path.join(folder, "Quillbar.ini"), "a") as f:
                        f.write("StayOnTop=%s\n" % stored)
                with self.start(folder) as app:
                    app.settle_capture()
                    self.assertEqual(self.above(app), stored == "1")
                    for expected in states:
                        app.menu(MENU_STAYONTOP)
                        harness.poll(lambda: self.above(app) == expected, 10,
                                     what="keep-above %s" % expected)
                    self.exit_cleanly(app)
                    self.assertEqual(self.settings(app)["StayOnTop"], saved)


class FreshStartTest(BarCase):

    def test_trace_and_settings_file_of_a_first_start(self):
        folder = self.demo()
        os.remove(os.path.join(folder, "Quillbar.ini"))
        app = self.start(folder)
        expected = [
            "Load INI : %s : Quillbar" % SETTINGS,
            "can not load main ini... generate",
            "Save INI : %s : Quillbar" % SETTINGS,
            "RoPath = " + WINDOWS_RO_PATH,
            "Get Skin Name : default",
            "Load Skin : " + WINDOWS_RO_PATH + "\\skin\\default\\basic_interface\\shortitem_bg.bmp",
            "Load INI : .\\Skills.ini : ID2STR",
            "Load INI : .\\Skills.ini : ID2NAME",
            "LoadItemNameTable",
            "LoadPacketLength",
            "StartCapture",
        ]
        app.wait_trace("StartCapture")
        trace = app.trace()
        self.assertEqual([line for line in trace if line != "Entry"][:len(expected)], expected)
        # The capture thread's first line comes from the other thread, after the table.
        harness.poll(lambda: "Entry" in app.trace(), 10, what="Entry")
        trace = app.trace()
        self.assertEqual(trace.count("Entry"), 1)
        self.assertGreater(trace.index("Entry"), trace.index("LoadPacketLength"))

        created = harness.ini_sections(harness.read_bytes(app.path("Quillbar.ini")))
        self.assertEqual(created, {"Quillbar": [("RoPath", WINDOWS_RO_PATH)]})

        app.settle_capture()
        self.exit_cleanly(app)
        saved = harness.ini_sections(harness.read_bytes(app.path("Quillbar.ini")))["Quillbar"]
        self.assertEqual(sorted(k for k, _ in saved), ["NICIndex", "RoPath", "StayOnTop"])
        self.assertEqual(dict(saved)["RoPath"], WINDOWS_RO_PATH)
        self.assertEqual(dict(saved)["StayOnTop"], "0")


class MouseAndCloseTest(BarCase):

    def test_drag_moves_the_window_by_the_pointer_delta(self):
        w, h = harness.OUTER
        cases = [
            # (press point in the window, with the 1-pixel border around it; pointer
            #  movement; steps of the movement; expected window movement)
            ((0, 50), (30, 10), 4, (0, 0)),          # left border: no drag
            ((140, 0), (-20, 15), 4, (0, 0)),        # top border
            ((w - 1, 50), (-25, -30), 4, (0, 0)),    # right border
            ((140, h - 1), (40, -20), 4, (0, 0)),    # bottom border
            ((0, 0), (35, 35), 4, (0, 0)),           # corner
            ((41, 51), (-150, 120), 4, (-150, 120)),
            ((1, 1), (30, 10), 4, (30, 10)),         # first pixel inside the border
            ((w - 2, h - 2), (-20, 15), 4, (-20, 15)),  # last pixel inside
            ((140, 50), (120, -90), 1, (120, -90)),  # one jump
            ((100, 30), (-90, -60), 30, (-90, -60)),  # many small moves, no pause
        ]
        app = self.start(self.demo())
        app.settle_capture()
        for press, move, steps, expected in cases:
            with self.subTest(press=press, move=move, steps=steps):
                self.check_drag(app, press, move, steps, expected)
        self.exit_cleanly(app)

    def test_close_request_of_the_window_manager_saves_the_settings(self):
        app = self.start(self.demo())
        app.settle_capture()
        before = self.settings(app)
        self.assertNotIn("StayOnTop", before)
        harness.run(["wmctrl", "-i", "-c", hex(app.bar)], check=True)
        self.assertEqual(app.wait_exit(), 0, app.describe())
        self.assertEqual(app.trace()[-2:], ["Save INI : %s : Quillbar" % SETTINGS, "StopCapture"])
        after = self.settings(app)
        self.assertEqual(sorted(after), ["NICIndex", "RoPath", "StayOnTop"])
        self.assertEqual(after["RoPath"], before["RoPath"])


class StartupFailureTest(BarCase):

    SKIN_MESSAGE = "スキン「default」が読み込めません。"
    SKILLS_MESSAGE = "スキルテーブルが読み込めません。\nSkills.iniを用意してください。"

    def test_missing_skin_or_skill_table_stops_the_start(self):
        cases = [
            # (what is missing, the one message, a trace line that must not be written)
            ({"skin"}, self.SKIN_MESSAGE, "Load INI : .\\Skills.ini : ID2STR"),
            ({"skills"}, self.SKILLS_MESSAGE, "LoadItemNameTable"),
            ({"skin", "skills"}, self.SKIN_MESSAGE, "Load INI : .\\Skills.ini : ID2STR"),
        ]
        for n, (missing, message, not_traced) in enumerate(cases):
            with self.subTest(missing=sorted(missing)):
                folder = self.demo("work%d" % n)
                if "skin" in missing:
                    empty = os.path.join(self.root, "empty%d" % n)
                    os.mkdir(empty)
                    os.remove(os.path.join(folder, "shortitem_bg.bmp"))
                    with open(os.path.join(folder, "Quillbar.ini"), "w") as f:
                        f.write("[Quillbar]\nRoPath=%s\n" % empty)
                if "skills" in missing:
                    os.remove(os.path.join(folder, "Skills.ini"))
                settings = harness.read_bytes(os.path.join(folder, "Quillbar.ini"))

                with Quillbar(self, folder).start() as app:
                    app.wait_window(ERROR_TITLE)
                    self.assertIsNone(app.visible_bar())
                    app.check_box_text(message)
                    boxes = 0
                    while app.running() or app.find_window(ERROR_TITLE):
                        if app.find_window(ERROR_TITLE):
                            app.dismiss()
                            boxes += 1
                        self.assertIsNone(app.visible_bar())
                        time.sleep(0.05)
                    self.assertEqual(boxes, 1)
                    self.assertEqual(app.wait_exit(), 255, app.describe())
                    self.assertNotIn(not_traced, app.trace())
                    self.assertEqual(harness.read_bytes(app.path("Quillbar.ini")), settings)

    def test_missing_item_name_table_is_no_error(self):
        folder = self.demo()
        os.remove(os.path.join(folder, "idnum2itemdisplaynametable.txt"))
        app = Quillbar(self, folder).start()
        # The bar only shows once its construction is over, so no box came before it.
        app.wait_bar()
        self.assertIn("LoadItemNameTable", app.trace())
        self.assertEqual([t for t in app.titles() if t in (ERROR_TITLE, "error")], [])
        app.settle_capture()
        self.exit_cleanly(app)


class SkinCommandTest(BarCase):

    def choose_skin(self, app, name):
        skins = os.listdir(os.path.join(app.folder, "game", "skin"))
        app.menu(MENU_SKIN)
        app.wait_window("スキン")
        dialog = app.dialog_texts(title="スキン", want="スキンを選択してください。")
        if dialog is not None:
            self.assertEqual(dialog["cells"], skins)  # every entry, in the folder's order
        app.answer("スキン", *(["Down"] * skins.index(name) + ["Return"]))

    def test_choosing_another_skin_changes_the_background(self):
        app = self.start(self.demo())
        app.settle_capture()
        self.wait_panel(app, DEFAULT_PANEL)
        self.choose_skin(app, "sakura")
        self.wait_panel(app, SAKURA_PANEL)
        self.assertTrue(app.trace()[-1].endswith(
            "\\skin\\sakura\\basic_interface\\shortitem_bg.bmp"))
        self.assertNotIn(ERROR_TITLE, app.titles())
        self.exit_cleanly(app)

    def test_a_skin_that_cannot_load_keeps_the_background(self):
        folder = self.demo()
        harness.write_bytes(os.path.join(folder, "game", "skin", "broken", "basic_interface",
                                         "shortitem_bg.bmp"), b"BM" + b"\x07" * 300)
        app = self.start(folder)
        app.settle_capture()
        # With the bar up, take away every fallback so nothing can load any more.
        os.remove(os.path.join(folder, "game", "skin", "default", "basic_interface",
                               "shortitem_bg.bmp"))
        os.remove(os.path.join(folder, "shortitem_bg.bmp"))
        self.wait_panel(app, DEFAULT_PANEL)
        before = app.settled_screenshot()
        self.choose_skin(app, "broken")
        app.wait_window(ERROR_TITLE)
        app.check_box_text("スキン 「broken」が読み込めません。")
        app.dismiss()
        # The repaint that follows the box shows the same background.
        self.assertEqual(app.client_area(app.settled_screenshot()), app.client_area(before))
        self.exit_cleanly(app)


MIDNIGHT_PANEL = (20, 20, 28)


def shown_name(name):
    """How the program shows a file name given as bytes: UTF-8 as its characters, every
    other byte b as the private character U+100000 + b (the toolkit's file-name form)."""
    text = []
    pos = 0
    while pos < len(name):
        for length in (1, 2, 3, 4):
            try:
                char = name[pos:pos + length].decode("utf-8")
            except UnicodeDecodeError:
                continue
            if not 0x100000 <= ord(char) < 0x100100:
                text.append(char)
                pos += length
                break
        else:
            text.append(chr(0x100000 + name[pos]))
            pos += 1
    return "".join(text)


def raw_trace(app):
    """The lines of debug.log as bytes, without their time stamps: names in them keep the
    bytes they were read with."""
    try:
        data = harness.read_bytes(app.path("debug.log"))
    except OSError:
        return []
    return [line.split(b": ", 1)[-1] for line in data.split(b"\n") if line]


class NonUtf8TextTest(BarCase):
    """Settings and names written on a Japanese (Shift-JIS) or European (Latin-1) Windows
    system keep their bytes from the file to the path and back."""

    # "ゲーム" in Shift-JIS, the folder of the game on drive C:
    SJIS_FOLDER = b"\x83Q\x81[\x83\x80"

    def test_shift_jis_game_folder_is_found_and_saved_unchanged(self):
        folder = self.demo()
        prefix = os.path.join(self.root, "prefix")
        drive = os.path.join(self.root, "drive_c")
        os.makedirs(os.path.join(prefix, "dosdevices"))
        os.symlink(drive, os.path.join(prefix, "dosdevices", "c:"))
        game = os.path.join(os.fsencode(drive), self.SJIS_FOLDER, b"RO")
        os.makedirs(os.path.dirname(game))
        shutil.move(os.path.join(folder, "game"), game)
        # The registry names a skin that only the game folder holds.
        harness.write_bytes(os.path.join(prefix, "system.reg"), b"".join([
            b"WINE REGISTRY Version 2\n",
            b"[Software\\\\Gravity Soft\\\\Ragnarok\\\\Option] 1700000000\n",
            b"\"SKINNAME\"=\"midnight\"\n",
        ]))
        ro_path = b"C:\\" + self.SJIS_FOLDER + b"\\RO"
        settings = b"[Quillbar]\r\nRoPath=" + ro_path + b"\r\nStayOnTop=0\r\nNICIndex=0\r\n"
        settings_path = os.path.join(folder, "Quillbar.ini")
        harness.write_bytes(settings_path, settings)

        app = self.start(folder, env={"WINEPREFIX": prefix})
        trace = raw_trace(app)
        self.assertIn(b"RoPath = " + ro_path, trace)
        self.assertIn(b"Load Skin : " + ro_path +
                      b"\\skin\\midnight\\basic_interface\\shortitem_bg.bmp", trace)
        app.settle_capture()
        # The skin under the game folder, not the working folder's default copy.
        self.wait_panel(app, MIDNIGHT_PANEL)
        self.exit_cleanly(app)
        self.assertEqual(harness.read_bytes(settings_path), settings)

    def test_skin_folder_with_a_latin1_name_can_be_chosen(self):
        folder = self.demo()
        skins = os.path.join(os.fsencode(folder), b"game", b"skin")
        name = b"Th\xe8me"
        os.rename(os.path.join(skins, b"sakura"), os.path.join(skins, name))
        app = self.start(folder)
        app.settle_capture()
        self.wait_panel(app, DEFAULT_PANEL)

        listed = os.listdir(skins)
        app.menu(MENU_SKIN)
        app.wait_window("スキン")
        dialog = app.dialog_texts(title="スキン", want="スキンを選択してください。")
        if dialog is not None:
            self.assertEqual(dialog["cells"], [shown_name(n) for n in listed])
        app.answer("スキン", *(["Down"] * listed.index(name) + ["Return"]))

        self.wait_panel(app, SAKURA_PANEL)
        self.assertTrue(raw_trace(app)[-1].endswith(
            b"\\skin\\" + name + b"\\basic_interface\\shortitem_bg.bmp"))
        self.assertNotIn(ERROR_TITLE, app.titles())
        self.exit_cleanly(app)


class DemoRunTest(BarCase):
    """The demo as `bash tools/quillbar.sh run` starts it (after installing and building)."""

    def test_demo_reads_and_writes_only_its_own_wine_prefix(self):
        folder = self.demo()
        demo_reg = os.path.join(folder, "wineprefix", "system.reg")
        demo_bytes = harness.read_bytes(demo_reg)
        # The bar is started through the script's own start step.
        launcher = os.path.join(self.root, "run_demo.sh")
        with open(launcher, "w") as f:
            f.write('#!/bin/bash\nsource "%s"\nstart_demo "$PWD" "%s"\n'
                    % (os.path.join(harness.TOOLS, "quillbar.sh"), harness.BIN))
        os.chmod(launcher, 0o755)
        real_bin = harness.BIN
        harness.BIN = launcher
        self.addCleanup(setattr, harness, "BIN", real_bin)

        app = Quillbar(self, folder)
        # The player's own prefix, without the game's key: a lookup there would add it.
        player_reg = os.path.join(app.home, ".wine", "system.reg")
        player_bytes = b"WINE REGISTRY Version 2\n[Software\\\\Wine] 1700000000\n"
        harness.write_bytes(player_reg, player_bytes)
        app.start()
        app.wait_bar()
        self.assertIn("Get Skin Name : sakura", app.trace())
        app.settle_capture()
        self.wait_panel(app, SAKURA_PANEL)
        self.exit_cleanly(app)
        self.assertEqual(harness.read_bytes(player_reg), player_bytes)
        self.assertEqual(harness.read_bytes(demo_reg), demo_bytes)


class FailedSaveTest(BarCase):
    """A close whose save cannot be made: the old settings file stays as it was, the trace
    says why, and the close goes on."""

    def test_settings_of_root_saved_by_another_user(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to give the folder to root and run the bar as another user")
        folder = self.demo()
        settings = os.path.join(folder, "Quillbar.ini")
        harness.chown_tree(folder, 0, 0)
        os.chmod(folder, 0o755)
        os.chmod(settings, 0o644)
        # The trace log alone is the player's, so that the run can say what became of the save.
        log = os.path.join(folder, "debug.log")
        harness.write_bytes(log, b"")
        os.chown(log, harness.NOBODY, harness.NOBODY)
        before = harness.read_bytes(settings)
        self.assertNotIn(b"StayOnTop", before)

        app = self.start(folder, user=harness.NOBODY)
        app.settle_capture()
        app.menu(MENU_STAYONTOP)
        harness.poll(lambda: self.above(app), 10, what="keep-above")
        status, seconds = app.exit_via_menu()
        self.assertEqual(status, 0, app.describe())
        self.assertLess(seconds, EXIT_LIMIT, "exit took %.2f s" % seconds)
        self.assertEqual(app.trace()[-3:], [
            "Save INI : %s : Quillbar" % SETTINGS,
            "Not saved : ./Quillbar.ini : Permission denied",
            "StopCapture",
        ])
        self.assertEqual(harness.read_bytes(settings), before)


def bmp_header(width, height, data_size):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, data_size, 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 54 + data_size, 0, 0, 54) + info


class HostileInputTest(BarCase):

    def test_binary_settings_file(self):
        folder = self.demo()
        junk = random.Random(1101).randbytes(8192)
        self.assertNotIn(b"[quillbar", junk.lower())
        harness.write_bytes(os.path.join(folder, "Quillbar.ini"), junk)
        app = self.start(folder)
        trace = app.trace()
        # No section: an empty game folder, so only the working folder's copy of the skin loads.
        self.assertIn("RoPath = ", trace)
        self.assertIn("Load Skin : \\skin\\default\\basic_interface\\shortitem_bg.bmp", trace)
        app.settle_capture()
        self.wait_panel(app, DEFAULT_PANEL)
        self.assertEqual(harness.read_bytes(app.path("Quillbar.ini")), junk)
        self.exit_cleanly(app)
        saved = harness.read_bytes(app.path("Quillbar.ini"))
        self.assertEqual(saved[:len(junk)], junk, "the close changed bytes it does not own")
        added = harness.ini_sections(saved[len(junk):])
        self.assertEqual(sorted(added), ["Quillbar"])
        self.assertEqual(sorted(k for k, _ in added["Quillbar"]),
                         ["NICIndex", "RoPath", "StayOnTop"])
        self.assertEqual(dict(added["Quillbar"])["RoPath"], "")

    def test_settings_file_that_is_a_fifo(self):
        # A FIFO without a writer held the start-up for ever, before the window showed.
        folder = self.demo()
        settings = os.path.join(folder, "Quillbar.ini")
        os.remove(settings)
        os.mkfifo(settings)
        left_alone = "Left alone : ./Quillbar.ini : not a regular file"
        app = self.start(folder)
        # No settings file to read: the defaults, and the file is not made in its place.
        expected = [
            "Load INI : %s : Quillbar" % SETTINGS,
            "can not load main ini... generate",
            "Save INI : %s : Quillbar" % SETTINGS,
            left_alone,
            "RoPath = " + WINDOWS_RO_PATH,
        ]
        self.assertEqual(app.trace()[:len(expected)], expected)
        app.settle_capture()
        status, seconds = app.exit_via_menu()
        self.assertEqual(status, 0, app.describe())
        self.assertLess(seconds, EXIT_LIMIT, "exit took %.2f s" % seconds)
        self.assertEqual(app.trace()[-3:],
                         ["Save INI : %s : Quillbar" % SETTINGS, left_alone, "StopCapture"])
        self.assertTrue(stat.S_ISFIFO(os.lstat(settings).st_mode))

    def test_trace_log_that_is_a_fifo_or_another_users_link(self):
        # debug.log is emptied at every start: a FIFO of that name held the start-up, and a
        # run as root emptied whatever file another user's link in a shared folder named.
        cases = {
            "FIFO": "(error 22: Invalid argument)",
            "another user's link in a shared folder": "(error 13: Permission denied)",
        }
        for n, (case, reason) in enumerate(cases.items()):
            with self.subTest(case):
                if case != "FIFO" and os.geteuid() != 0:
                    continue  # only root can plant a link of another user
                folder = self.demo("work%d" % n)
                log = os.path.join(folder, "debug.log")
                secret = os.path.join(self.root, "secret%d" % n)
                if case == "FIFO":
                    os.mkfifo(log)
                else:
                    harness.write_bytes(secret, b"root's own file\n")
                    os.chmod(folder, 0o1777)
                    os.symlink(secret, log)
                    os.lchown(log, 65534, 65534)
                with Quillbar(self, folder).start() as app:
                    # The toolkit's own error, as when the file cannot be made; then the
                    # trace goes to standard error, where the harness reads it.
                    app.wait_window(LOG_ERROR_TITLE)
                    app.check_box_text("can't open file './debug.log' " + reason)
                    app.dismiss(LOG_ERROR_TITLE)
                    app.trace = lambda: [line.split(": ", 1)[-1] for line in harness.read_bytes(
                        app.output).decode("utf-8", "replace").splitlines()]
                    app.wait_bar()
                    app.settle_capture()
                    status, seconds = app.exit_via_menu()
                    self.assertEqual(status, 0, app.describe())
                    self.assertLess(seconds, EXIT_LIMIT, "exit took %.2f s" % seconds)
                    self.assertEqual(app.trace()[-2:],
                                     ["Save INI : %s : Quillbar" % SETTINGS, "StopCapture"])
                if case == "FIFO":
                    self.assertTrue(stat.S_ISFIFO(os.lstat(log).st_mode))
                else:
                    self.assertEqual(os.readlink(log), secret)
                    self.assertEqual(harness.read_bytes(secret), b"root's own file\n")

    def test_skill_table_of_several_megabytes(self):
        folder = self.demo()
        original = harness.read_bytes(os.path.join(folder, "Skills.ini")).decode("utf-8")
        padding = "".join("entry%06d=%s\n" % (i, "p" * 70) for i in range(50000))
        long_name = "L" * 65536
        text = ("[Padding]\n" + padding
                + original.replace("[ID2STR]\n", "[ID2STR]\n9999=%s\n" % long_name)
                + "[MorePadding]\n" + padding)
        data = text.encode("utf-8")
        self.assertGreater(len(data), 4 * 1024 * 1024)
        harness.write_bytes(os.path.join(folder, "Skills.ini"), data)
        app = Quillbar(self, folder).start()
        app.wait_bar(timeout=240)
        app.settle_capture()
        # The skill table still names the heal icon: skill 28 fills slot 0 with it.
        app.enter_slot("1", "28", "0")
        heal = (80, 220, 120)
        x, y = harness.icon_pixel(0, 11, 17)
        app.wait_pixels(lambda shot: app.client_pixel(shot, x, y) == heal, what="the heal icon")
        self.assertEqual(harness.read_bytes(app.path("Skills.ini")), data)
        self.exit_cleanly(app)

    def test_corrupt_skin_bitmap_falls_back(self):
        sample = harness.read_bytes(os.path.join(self.demo("sample"), "shortitem_bg.bmp"))
        cases = {
            "empty": b"",
            "truncated": sample[:len(sample) // 3],
            "garbage": b"BM" + random.Random(1105).randbytes(4000),
            "huge size, no data": bmp_header(30000, 30000, 30000 * 30000 * 3),
            "negative width": bmp_header(-280, 34, 280 * 34 * 3) + sample[54:],
        }
        for n, (name, corrupt) in enumerate(cases.items()):
            with self.subTest(name):
                folder = self.demo("work%d" % n)
                default = os.path.join(folder, "game", "skin", "default", "basic_interface",
                                       "shortitem_bg.bmp")
                harness.write_bytes(default, corrupt)
                # The working folder's copy wears sakura, so the fallback shows on screen.
                shutil.copy(os.path.join(folder, "game", "skin", "sakura", "basic_interface",
                                         "shortitem_bg.bmp"),
                            os.path.join(folder, "shortitem_bg.bmp"))
                with self.start(folder) as app:
                    app.settle_capture()
                    self.wait_panel(app, SAKURA_PANEL)
                    self.assertEqual(harness.read_bytes(default), corrupt)
                    self.exit_cleanly(app)

    def test_registry_file_with_garbage_lines(self):
        folder = self.demo()
        prefix = os.path.join(self.root, "prefix")
        registry = b"".join([
            b"WINE REGISTRY Version 2\n",
            b";; All keys relative to \\\\Machine\n",
            b"#arch=win32\n",
            b"\xff\xfe\x00garbage\x01\x02\n",
            b"[Software\\\\Gravity Soft\\\\Ragnarok\n",          # a key line without its end
            b"\"SKINNAME\"=\"midnight\"\n",                        # belongs to no key
            b"[Software\\\\Gravity Soft\\\\Ragnarok\\\\Option] 1700000000\n",
            b"#time=1d9a0f0e0c0b0a0\n",
            b"\"Broken\"=dword:zzzz\n",
            b"\"Unterminated=\"abc\n",
            b"=\"no name\"\n",
            b"\"Hex\"=hex:01,02,zz,\\\n",
            b"  garbage continuation\n",
            b"\"SKINNAME\"=\"sakura\"\n",
            b"@=" + b"x" * 100000 + b"\n",
            b"\"Trailing\"=str(2):\"\\x\n",
            b"\x00\x00\x00\n",
            b"[Software\\\\Other] 1700000000\n",
            b"\"SKINNAME\"=\"midnight\"\n",
        ])
        harness.write_bytes(os.path.join(prefix, "system.reg"), registry)
        app = self.start(folder, env={"WINEPREFIX": prefix})
        self.assertIn("Get Skin Name : sakura", app.trace())
        app.settle_capture()
        self.wait_panel(app, SAKURA_PANEL)
        self.exit_cleanly(app)
        self.assertEqual(harness.read_bytes(os.path.join(prefix, "system.reg")), registry)


if __name__ == "__main__":
    harness.main()
