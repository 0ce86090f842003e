#!/usr/bin/env python3
"""The device pass's own workings that need no application: its clock step
walks each list towards its target, whichever side the list opens on; its
help says each thing once; a later pass into the same output folder keeps
an earlier pass's runs."""

import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import device_pass  # noqa: E402
from device_pass import CLOCK_FIELDS, CLOCK_TARGET, PassFailure, walk_list  # noqa: E402

# The clock page's lists (what each offers, counting up) and the rows an
# open list shows.
ITEMS = {
    "month": range(1, 13), "day": range(1, 32), "year": range(2016, 2100),
    "hour": range(0, 24), "minute": range(0, 60), "second": range(0, 60),
}
ROWS = 8


class OpenList:
    """An open list as the page's combo box shows it: opened scrolled so
    that the field's value shows, a drag over its rows moving it by all but
    one of them, never past its ends."""

    def __init__(self, items, value):
        self.texts = [str(i) for i in items]
        index = self.texts.index(str(value))
        self.top = min(max(0, index - ROWS + 1), len(self.texts) - ROWS)
        self.drags = []

    def rows(self):
        return [{"text": t, "rect": [0, 40 * n, 100, 40]}
                for n, t in enumerate(self.texts[self.top:self.top + ROWS])]

    def drag(self, shown, later):
        self.drags.append(later)
        step = ROWS - 1 if later else 1 - ROWS
        self.top = min(max(0, self.top + step), len(self.texts) - ROWS)
        return self.rows()


class ClockStep(unittest.TestCase):
    def test_every_list_reaches_its_target_from_either_side(self):
        cases = []
        for field in CLOCK_FIELDS:
            part = field.split("/")[-1]
            items = list(ITEMS[part])
            # The pass's own target, and one inside the list, each from the
            # list's first and last values (before and past it where the
            # list has room).
            for target in (getattr(CLOCK_TARGET, part), items[len(items) // 2]):
                for start in (items[0], items[-1], target + 8, target - 8):
                    if start in items and start != target:
                        cases.append((part, items, start, target))
        # The run that failed: the seconds at 58, the list at its end.
        cases.append(("second", list(ITEMS["second"]), 58, 50))
        for part, items, start, target in cases:
            with self.subTest(part=part, start=start, target=target):
                shown = OpenList(items, start)
                row = walk_list(shown.rows(), shown.drag, str(target), part)
                self.assertEqual(row["text"], str(target))
                self.assertIn(row, shown.rows())
                # Straight there: every drag the same way.
                self.assertEqual(len(set(shown.drags)), min(1, len(shown.drags)))
                if shown.drags:
                    self.assertEqual(shown.drags[0], target > start)

    def test_a_list_without_the_target_fails_the_step(self):
        shown = OpenList(ITEMS["hour"], 3)
        with self.assertRaises(PassFailure):
            walk_list(shown.rows(), shown.drag, "24", "hour")


class Tool(unittest.TestCase):
    def test_the_help_gives_the_usage_once_and_every_option_a_text(self):
        parser = device_pass.arguments()
        out = io.StringIO()
        with contextlib.redirect_stdout(out), self.assertRaises(SystemExit):
            parser.parse_args(["--help"])
        text = out.getvalue()
        self.assertEqual(text.count("--run-dir RUN_DIR]"), 1, text)
        self.assertEqual(text.count("[--board"), 1, text)
        for action in parser._actions:
            with self.subTest(option=action.option_strings):
                self.assertTrue(action.help, "no help text")

    def test_a_later_pass_into_the_same_folder_keeps_the_earlier_runs(self):
        out = tempfile.mkdtemp(prefix="kz_device_pass_tool_")
        self.addCleanup(shutil.rmtree, out)
        for name in ("good-1", "good-2", "goodish-7", "faulty-4", "good-x"):
            os.makedirs(os.path.join(out, name))
            with open(os.path.join(out, name, "app.log"), "w") as f:
                f.write(name)
        self.assertEqual(device_pass.new_run_folder(out, "good"), os.path.join(out, "good-3"))
        self.assertEqual(device_pass.new_run_folder(out, "good"), os.path.join(out, "good-4"))
        self.assertEqual(device_pass.new_run_folder(out, "faulty"), os.path.join(out, "faulty-5"))
        self.assertEqual(device_pass.new_run_folder(out, "led5-stuck"), os.path.join(out, "led5-stuck-1"))
        for name in ("good-1", "good-2", "goodish-7", "faulty-4", "good-x"):
            with open(os.path.join(out, name, "app.log")) as f:
                self.assertEqual(f.read(), name)
        self.assertEqual(os.listdir(os.path.join(out, "good-3")), [])


if __name__ == "__main__":
    unittest.main()
