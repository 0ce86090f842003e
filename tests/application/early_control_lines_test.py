#!/usr/bin/env python3
"""Lines a test stand writes to RUN/control before the session listens: a
start finds them in a plain file there and carries them first, in the order
written, then the FIFO's; a stand's "echo quit" just after the start ends
the session whenever it lands.

- A writer that keeps the plain file open (exec 3>RUN/control) holds back
  nothing: its "fault tool umount hang" holds the start-up's first unmount,
  a "state" written to the FIFO as soon as it is there is answered by the
  end of the start-up (within 0.5 s of it), and a line the writer adds later
  is carried as it comes.
- A RUN/control that links to a file of lines: the lines are carried (the
  fault holds the first unmount, a switch press counts on the page the
  start-up shows), the file stays as it was and the FIFO replaces the link;
  the log says which board commands came before the press, which waited
  for the start-up."""

import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402  (the build paths, SimApp, same_picture)
from board_commands_test import held  # noqa: E402
from quit_during_work_test import STEP, Operator  # noqa: E402

CARRYING = "control: carrying first what was written to %s before the session listened"
# The start-up ends with its two Enter presses (sim.SimApp.wait_until_started).
STARTED_WITHIN = 0.5


def started(text):
    first = text.find(sim.STARTUP_KEY)
    return first >= 0 and text.find(sim.STARTUP_KEY, first + 1) >= 0 and text.find(sim.SWITCHES_LISTEN, first) >= 0


def passed(op, suffix):
    return any(m["path"].endswith("/" + suffix) and m["result"] == "Passed" for m in op.state()["modules"])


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

    def test_a_writer_that_keeps_the_plain_file_open_holds_back_nothing(self):
        # The stand's "exec 3>RUN/control": its fault written, the file kept
        # open until the checks are done.
        os.makedirs(self.run_dir)
        with open(self.control, "w") as writer:
            writer.write("fault tool umount hang\n")
            writer.flush()
            began = time.monotonic()
            app = sim.SimApp(self.run_dir, home=self.home)
            sim.wait_for(lambda: (os.path.exists(self.control) and stat.S_ISFIFO(os.lstat(self.control).st_mode))
                         or app.proc.poll() is not None, "the FIFO")
            first = os.path.join(self.run_dir, "first.json")
            # Sent beside the watch below: a reader that holds the FIFO's
            # lines back holds the send back too.
            sender = threading.Thread(target=app.send, args=("state " + first,), daemon=True)
            sender.start()
            # When the report came and when the start-up ended, as seen here.
            seen = {}
            end = time.monotonic() + sim.TIMEOUT
            while len(seen) < 2 and app.proc.poll() is None and time.monotonic() < end:
                now = time.monotonic()
                if os.path.exists(first):
                    seen.setdefault("answered", now)
                if started(app.output_so_far()):
                    seen.setdefault("started", now)
                time.sleep(0.01)
            sender.join(sim.TIMEOUT)
            app.assert_running()
            self.assertEqual(sorted(seen), ["answered", "started"])
            print("the FIFO's state answered %.2f s after the start-up's end, %.2f s after the start"
                  % (seen["answered"] - seen["started"], seen["answered"] - began), file=sys.stderr, flush=True)
            self.assertLessEqual(seen["answered"], seen["started"] + STARTED_WITHIN,
                                 "the FIFO's state came %.2f s after the start-up's end"
                                 % (seen["answered"] - seen["started"]))

            # The carried fault holds the start-up's first unmount.
            op = Operator(app)
            held(op)
            out = app.output_so_far()
            self.assertNotIn("unmounted:", out)
            self.assertIn("control: 1 line(s) written to %s before the session listened were carried before the "
                          "application started" % self.control, out)
            self.assertIn("a writer still has it open: what it writes there is carried as it comes", out)

            # A line the writer adds now is carried as it comes.
            later = os.path.join(self.run_dir, "later.json")
            writer.write("state %s\n" % later)
            writer.flush()
            sim.wait_for(lambda: os.path.exists(later) or app.proc.poll() is not None, "the writer's later line", STEP)
            app.assert_running()
            mark = op.log_mark()
            app.send("fault tool umount ok")
            op.wait_log(mark, "Device unmounted: ")
        # Once the writer has let go, nothing is left of its file.
        sim.wait_for(lambda: self.left_in_run_folder() == ["control"], "the carried file to go", STEP)
        self.assertEqual(app.quit_and_wait()[0], 0, app.output)
        self.assertEqual(self.left_in_run_folder(), [])

    def test_a_link_to_a_file_of_lines_is_carried_and_left_as_it_is(self):
        lines = os.path.join(self.tmp, "stand-lines")
        text = "fault tool umount hang\nmidi switch 0 1\nmidi switch 0 0\n"
        with open(lines, "w") as f:
            f.write(text)
        os.makedirs(self.run_dir)
        os.symlink(lines, self.control)
        app = sim.SimApp(self.run_dir, home=self.home)
        op = Operator(app)
        app.wait_until_started()
        held(op)
        # The press counts on the page the start-up shows (the switch test),
        # as one sent after the start.
        sim.wait_for(lambda: passed(op, "footSwitch01"), "foot switch 1 to pass", STEP)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.control).st_mode))
        with open(lines) as f:
            self.assertEqual(f.read(), text)
        out = app.output_so_far()
        self.assertIn("control: carrying first the lines of %s, which %s linked to, before the session listened"
                      % (os.path.realpath(lines), self.control), out)
        self.assertIn('control: the start goes on before the line "midi switch 0 1" written to %s' % self.control, out)
        self.assertRegex(out, r"control: carried the lines written to %s before the session listened; "
                              r"\d+ board command\(s\) came before the last of them: [^\n]*umount " % re.escape(self.control))
        self.assertNotIn("unmounted:", out)
        app.send("fault tool umount ok")
        self.assertEqual(app.quit_and_wait()[0], 0, app.output)
        self.assertNotIn("control: cannot", app.output)
        self.assertEqual(self.left_in_run_folder(), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
