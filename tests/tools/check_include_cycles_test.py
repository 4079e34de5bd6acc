#!/usr/bin/env python3
"""The include-cycle check: it passes the project's own tree, and it fails a tree whose folders
include each other in a circle, naming the include lines that close it."""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("QB_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(SOURCE, "tools", "check_include_cycles.py")


def check(src):
    return subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True)


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


class IncludeCycleCheckTest(unittest.TestCase):
    def test_the_project_has_no_cycle(self):
        result = check(os.path.join(SOURCE, "src"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_trees(self):
        cases = [
            # (name, files, fails, what the message must name)
            ("layers pointing down", {
                "app/a.cpp": '#include "window/w.h"\n#include "common/c.h"\n',
                "window/w.h": '#include "common/c.h"\n',
                "common/c.h": "",
            }, False, None),
            ("two folders including each other", {
                "app/a.cpp": '#include "window/w.h"\n',
                "window/w.cpp": '#include "app/a.h"\n',
                "window/w.h": "", "app/a.h": "",
            }, True, "window/w.cpp:1"),
            ("a circle through three folders, in a header", {
                "a/x.h": '#include "b/y.h"\n',
                "b/y.h": '  #  include "c/z.h"\n',
                "c/z.h": '#include "a/x.h"\n',
            }, True, "include cycle: a -> b -> c -> a"),
            ("a system header of the same name is no edge", {
                "app/a.cpp": "#include <window/w.h>\n",
                "window/w.cpp": '#include "app/a.h"\n',
                "app/a.h": "",
            }, False, None),
        ]
        for name, files, fails, named in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, files)
                result = check(root)
                self.assertEqual(result.returncode, 1 if fails else 0, result.stdout + result.stderr)
                if named:
                    self.assertIn(named, result.stderr)


if __name__ == "__main__":
    unittest.main()
