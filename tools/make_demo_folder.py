#!/usr/bin/env python3
"""Makes Quillbar's ready working folder: sample skins, icons, Skills.ini, PacketLength.txt,
and a Wine prefix of its own (wineprefix/system.reg) that names the demo's skin.

Everything here is drawn or written by this script; none of it comes from the game.
    python3 tools/make_demo_folder.py DEMO_DIR [--force]
Existing settings (Quillbar.ini) and registry (wineprefix/system.reg) are kept unless --force
is given.
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bmp import MAGENTA, write_bmp  # noqa: E402

SKINS = {
    # name: (panel, frame, well)
    "default": ((58, 74, 110), (150, 170, 210), (24, 30, 48)),
    "sakura": ((150, 80, 110), (250, 200, 220), (60, 30, 45)),
    "midnight": ((20, 20, 28), (90, 90, 120), (5, 5, 8)),
}

ITEMS = {
    # id: (name, colour)
    501: ("Red_Potion", (220, 30, 30)),
    502: ("Orange_Potion", (240, 130, 20)),
    503: ("Yellow_Potion", (235, 215, 40)),
    504: ("White_Potion", (245, 245, 245)),
    505: ("Blue_Potion", (40, 80, 230)),
    601: ("Fly_Wing", (120, 200, 240)),
    602: ("Butterfly_Wing", (180, 120, 230)),
}

SKILLS = {
    # id: (icon name as the table writes it, display name, colour)
    28: ("AL_HEAL", "ヒール", (80, 220, 120)),
    29: ("AL_INCAGI", "速度増加", (90, 160, 250)),
    34: ("AL_BLESSING", "ブレッシング", (250, 230, 120)),
    5: ("SM_BASH", "バッシュ", (230, 90, 60)),
    7: ("SM_MAGNUM", "マグナムブレイク", (250, 150, 40)),
}


# The skin that the demo's own registry names, so the demo shows a skin other than "default".
DEMO_SKIN = "sakura"


def skin_background(panel, frame, well):
    """A 280 by 34 row: nine slot wells, a page number area, magenta corners."""
    def pixel(x, y):
        # Rounded corners stay transparent.
        for cx, cy in ((2, 2), (277, 2), (2, 31), (277, 31)):
            if (x < 3 or x > 276) and (y < 3 or y > 30):
                if (x - cx) ** 2 + (y - cy) ** 2 > 5:
                    return MAGENTA
        if x < 261:
            cell = x % 29
            if 3 <= cell <= 28 and 3 <= y <= 30:
                if cell in (3, 28) or y in (3, 30):
                    return frame
                return well
        if x >= 262 and 10 <= y <= 25 and x <= 276:
            return frame if x in (262, 276) or y in (10, 25) else (230, 230, 230)
        return panel
    return pixel


def potion_icon(colour):
    def pixel(x, y):
        if 10 <= x <= 13 and 2 <= y <= 6:
            return (140, 100, 60)  # cork
        if 9 <= x <= 14 and 7 <= y <= 9:
            return (200, 200, 210)  # neck
        dx, dy = x - 11.5, y - 15.5
        if dx * dx + dy * dy <= 49:
            if dx * dx + dy * dy <= 49 and dx < -3 and dy < -2:
                return tuple(min(255, c + 80) for c in colour)
            return colour
        return MAGENTA
    return pixel


def skill_icon(colour):
    def pixel(x, y):
        dx, dy = x - 11.5, y - 11.5
        angle = math.atan2(dy, dx)
        radius = 9 + 2 * math.cos(5 * angle)
        if dx * dx + dy * dy <= radius * radius:
            return colour
        if abs(dx) <= 11 and abs(dy) <= 11:
            return (30, 30, 40)
        return MAGENTA
    return pixel


def placeholder_icon(x, y):
    if x in (1, 22) or y in (1, 22):
        return (120, 120, 120)
    if abs(x - y) <= 1 or abs(x + y - 23) <= 1:
        return (200, 40, 40)
    return MAGENTA


def write_text(path, text, encoding="utf-8"):
    with open(path, "w", encoding=encoding, newline="\n") as f:
        f.write(text)


def packet_lengths():
    """The demo's own table: the few ids the sample game server sends."""
    lengths = [0] * 999
    lengths[0x0080] = 7
    lengths[0x0087] = 12
    lengths[0x008D] = -1
    lengths[0x010F] = -1
    lengths[0x02B9] = 191
    lines = ["# Quillbar demo packet length table: id n is the n-th number (from 0).",
             "# For the real game, replace this file with the table for your client."]
    for start in range(0, 999, 16):
        lines.append(",".join(str(v) for v in lengths[start:start + 16]) + ",")
    return "\n".join(lines) + "\n"


def registry(skin):
    """A machine registry file as Wine writes it, holding only the game's settings key."""
    return ("WINE REGISTRY Version 2\n"
            ";; All keys relative to \\\\Machine\n\n"
            "#arch=win32\n\n"
            "[Software\\\\Gravity Soft\\\\Ragnarok\\\\Option] 1700000000\n"
            "\"SKINNAME\"=\"%s\"\n" % skin)


def make(folder, force):
    folder = os.path.abspath(folder)
    game = os.path.join(folder, "game")
    for name, colours in SKINS.items():
        d = os.path.join(game, "skin", name, "basic_interface")
        os.makedirs(d, exist_ok=True)
        write_bmp(os.path.join(d, "shortitem_bg.bmp"), 280, 34, skin_background(*colours))
    write_bmp(os.path.join(folder, "shortitem_bg.bmp"), 280, 34,
              skin_background(*SKINS["default"]))

    os.makedirs(os.path.join(folder, "0item"), exist_ok=True)
    os.makedirs(os.path.join(folder, "0skill"), exist_ok=True)
    for item_id, (_, colour) in ITEMS.items():
        write_bmp(os.path.join(folder, "0item", "%05d.bmp" % item_id), 24, 24, potion_icon(colour))
    for _, (icon, _, colour) in SKILLS.items():
        write_bmp(os.path.join(folder, "0skill", icon.lower() + ".bmp"), 24, 24, skill_icon(colour))
    write_bmp(os.path.join(folder, "no_image.bmp"), 24, 24, placeholder_icon)

    ini = ["[ID2STR]"] + ["%d=%s" % (k, v[0]) for k, v in sorted(SKILLS.items())]
    ini += ["", "[ID2NAME]"] + ["%d=%s" % (k, v[1]) for k, v in sorted(SKILLS.items())]
    write_text(os.path.join(folder, "Skills.ini"), "\n".join(ini) + "\n")
    names = ["//Quillbar demo item names"]
    names += ["%d#%s#" % (k, v[0]) for k, v in sorted(ITEMS.items())]
    write_text(os.path.join(folder, "idnum2itemdisplaynametable.txt"), "\n".join(names) + "\n")
    write_text(os.path.join(folder, "PacketLength.txt"), packet_lengths())

    settings = os.path.join(folder, "Quillbar.ini")
    if force or not os.path.exists(settings):
        write_text(settings, "[Quillbar]\nRoPath=%s\n" % game)

    # The demo is started with WINEPREFIX here, so the skin lookup reads (and, should the
    # key be missing, extends) this file and never the player's own ~/.wine.
    prefix = os.path.join(folder, "wineprefix")
    os.makedirs(prefix, exist_ok=True)
    system_reg = os.path.join(prefix, "system.reg")
    if force or not os.path.exists(system_reg):
        write_text(system_reg, registry(DEMO_SKIN))
    return folder


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--force", action="store_true", help="rewrite Quillbar.ini too")
    args = parser.parse_args()
    print(make(args.folder, args.force))


if __name__ == "__main__":
    main()
