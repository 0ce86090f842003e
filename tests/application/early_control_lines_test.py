#!/usr/bin/env python3
"""Lines a test stand writes to RUN/control before the session listens: a
start finds them in a plain file there and carries them first, in the order
written, then the FIFO's; a stand's "echo quit" just after the start ends
the session whenever it lands."""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402  (the build paths, SimApp, same_picture)

CARRYING = "control: carrying first what was written to %s before the session listened"


class EarlyControlLinesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_early_", dir=sim.BUILD)
        self.run_dir = os.path.join(self.tmp, "run")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.control = os.path.join(self.run_dir, "control")

    def tearDown(self):
        while sim.STARTED:
            sim.STARTED.pop().finish()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def left_in_run_folder(self):
        """What the session left of its control files: none."""
        return sorted(name for name in os.listdir(self.run_dir) if name.startswith("control"))

    def test_lines_written_before_the_start_are_carried_first_in_order(self):
        # A folder a session used before, and a stand's lines in a plain
        # file there: a report, a screenshot, and the quit that ends the run.
        first = sim.SimApp(self.run_dir, home=self.home)
        self.assertEqual(first.quit_and_wait()[0], 0, first.output)
        with open(self.control, "w") as f:
            f.write("state early.json\nscreenshot early.png\nquit")
        app = sim.SimApp(self.run_dir, home=self.home)
        self.assertEqual(app.wait(), 0, app.output)
        self.assertEqual(app.output.count(CARRYING % self.control), 1, app.output)
        self.assertNotIn("control: cannot", app.output)
        with open(os.path.join(self.run_dir, "early.json")) as f:
            self.assertIn("modules", json.load(f))
        # The screen as the start left it, before the quit.
        shot = os.path.join(self.run_dir, "screenshots", "early.png")
        self.assertTrue(sim.same_picture(shot, os.path.join(sim.FIXTURES, "startup.png"), sim.DEVICE_PAGE_MASKS),
                        "the screenshot differs from tests/fixtures/application/startup.png: " + shot)
        self.assertEqual(self.left_in_run_folder(), [])

    def test_a_quit_echoed_just_after_the_start_ends_the_session(self):
        # The shell's echo lands before the FIFO is there (a plain file),
        # while it is made, or on it: the session ends by that quit every
        # time, and the echo never waits long. The folder is there, as one
        # a session used before.
        os.makedirs(self.run_dir)
        for delay in (0.0, 0.01, 0.02, 0.03, 0.04):
            with self.subTest(delay=delay):
                app = sim.SimApp(self.run_dir, home=self.home)
                echo = subprocess.run(["sh", "-c", 'sleep "$1"; echo quit > "$2"', "stand", str(delay), self.control],
                                      timeout=sim.TIMEOUT)
                self.assertEqual(echo.returncode, 0)
                self.assertEqual(app.wait(), 0, app.output)
                self.assertEqual(self.left_in_run_folder(), [], app.output)
                self.assertFalse(os.path.exists(self.control) and stat.S_ISFIFO(os.lstat(self.control).st_mode))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
