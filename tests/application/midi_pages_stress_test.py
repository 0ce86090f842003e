#!/usr/bin/env python3
"""KD31TestApp-sim while the simulated control board keeps sending MIDI
(foot switches, the expression pedal, encoder steps): the operator changes
between the pages whose views receive it (switches, encoders, pots, LEDs, RGB
LED calibration), presses Reset now and then and at last quits. Every page
change releases views whose MIDI clients the delivery thread is calling, so
under ThreadSanitizer a receiver used or released on the wrong thread shows
as a report. The run must end with status 0 within a bound a loaded machine
meets, without a sanitizer report or a JUCE assertion."""

import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402
from quit_during_work_test import REPORTS, Operator  # noqa: E402

# The pages with MIDI receivers that leave the tabs free to tap (the display
# and touch-panel tests cover the screen at an encoder step), and the
# Versions page, whose reader thread asks the board.
PAGES = (("ui", "switchTest"), ("ui", "encoderTest"), ("ui", "potTest"), ("ui", "ledTest"),
         ("calibration", "rgbLEDCalibration"), ("system", "versionTest"))
ROUNDS = 3
RESET = "viewDevice/resetButton"
QUIT_SECONDS = 120.0  # from "quit" to the process's end: catches a hang only
# What the board sends in one burst: presses and releases, a pedal sweep, and
# encoder steps that come back to where they began.
BURST = ["midi switch %d 1" % n for n in (0, 5, 11)] + ["midi switch %d 0" % n for n in (0, 5, 11)] \
    + ["midi pot 17 %d" % v for v in (0, 64, 127)] + ["midi encoder 3 1", "midi encoder 3 -1"]


class MidiPagesStressTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_midistress_", dir=sim.BUILD)

    def tearDown(self):
        while sim.STARTED:
            sim.STARTED.pop().finish()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_page_changes_resets_and_quit_while_the_board_sends(self):
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        app = sim.SimApp(os.path.join(self.tmp, "run"), home=home)
        op = Operator(app)
        app.wait_until_started()

        stop = threading.Event()
        bursts = [0]

        def board():
            # Opened without waiting for a reader: an application that has
            # ended ends the sending instead of holding it up for good.
            try:
                fd = os.open(app.fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return
            os.set_blocking(fd, True)
            text = "".join(line + "\n" for line in BURST).encode()
            try:
                while not stop.is_set() and app.proc.poll() is None:
                    os.write(fd, text)
                    bursts[0] += 1
                    stop.wait(0.02)  # pacing only: the FIFO's reader keeps up
            except OSError:
                pass  # the reader went with the application
            finally:
                os.close(fd)

        sender = threading.Thread(target=board, daemon=True)
        sender.start()
        try:
            for _ in range(ROUNDS):
                for top, page in PAGES:
                    op.open(top, page)
                op.tap(RESET)
            app.send("quit")
            began = time.monotonic()
            try:
                status = app.wait(QUIT_SECONDS)
            except Exception:
                self.fail("still running %.0f s after quit\n%s" % (QUIT_SECONDS, app.finish()[-3000:]))
            seconds = time.monotonic() - began
        finally:
            stop.set()
            sender.join()
        out = app.finish()
        self.assertGreater(bursts[0], 0, "the board sent nothing")
        problems = ["%r in the output" % r for r in REPORTS if r in out]
        if status != 0:
            problems.append("status %s" % status)
        self.assertFalse(problems, "%s (quit took %.1f s)\n%s" % (", ".join(problems), seconds, out[-6000:]))
        print("%d bursts; quit took %.1f s" % (bursts[0], seconds), file=sys.stderr, flush=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
