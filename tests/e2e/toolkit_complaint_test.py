#!/usr/bin/env python3
"""The harness's check of the program's output: the lines in which GLib, GTK, Atk or wx report
a misuse fail a run, with or without a log domain; their ordinary messages do not."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

FLAGGED = [
    "(quillbar:4242): Gtk-CRITICAL **: 17:01:02.345: gtk_widget_show: assertion "
    "'GTK_IS_WIDGET (widget)' failed",
    "(quillbar:4242): GLib-GObject-WARNING **: 17:01:02.345: invalid cast from 'GtkWindow'",
    "(quillbar:4242): Gdk-ERROR **: 17:01:02.345: The program 'quillbar' received an X error",
    "(quillbar:4242): dbind-WARNING **: 17:01:02.345: Couldn't connect to accessibility bus",
    # GLib's own messages without a log domain: the program's name, or "process" when the
    # toolkit has not set one yet.
    "** (process:4242): CRITICAL **: 17:01:02.345: unref of an object that is already gone",
    "** (process:4242): WARNING **: 17:01:02.345: Failed to open display",
    "** (quillbar:4242): CRITICAL **: 17:01:02.345: unbalanced call",
    "** (quillbar:4242): WARNING **: 17:01:02.345: leaked source",
    "** (quillbar:4242): ERROR **: 17:01:02.345: out of memory",
    "WARNING **: 17:01:02.345: a message from before the program had a name",
    "** CRITICAL **: 17:01:02.345: also before it",
    "./src/gtk/window.cpp(1234): assert \"m_widget\" failed in DoGetSize(): invalid window",
    "wxWidgets Debug Alert",
]

NOT_FLAGGED = [
    "Gtk-Message: 17:01:02.345: Failed to load module \"canberra-gtk-module\"",
    "** (quillbar:4242): Message: 17:01:02.345: just telling",
    "** (quillbar:4242): DEBUG: 17:01:02.345: details",
    "(quillbar:4242): Gtk-DEBUG: 17:01:02.345: details",
    "warning: Error disabling address space randomization: Operation not permitted",
    "[Inferior 1 (process 4242) exited normally]",
    "nohup: ignoring input",
    "StopCapture",
]


class ToolkitComplaintTest(unittest.TestCase):

    def test_misuse_lines_are_flagged_and_ordinary_output_is_not(self):
        for line in FLAGGED:
            with self.subTest(line=line):
                self.assertEqual(harness.toolkit_complaints("before\n%s\nafter\n" % line), [line])
        for line in NOT_FLAGGED:
            with self.subTest(line=line):
                self.assertEqual(harness.toolkit_complaints(line + "\n"), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
