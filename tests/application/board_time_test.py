#!/usr/bin/env python3
"""The simulated board as a test stand sees it in KD31TestApp-sim: its
tools take the board's own time unless a line of the FIFO ("board time
SCALE") says otherwise, and its state files change at once.

- The Audio routing page's gadget is ready no sooner than its script's
  sleeps allow: two seconds of the board's time, or twice that at
  "board time 2". The clock is judged as a lower bound only, from before the
  tap that opens the page: a slow host makes it longer, never shorter.
- A stand script that reads the USB mux's state file in a tight loop while
  the operator moves between Audio routing and I/O (the mux switched each
  time) reads "internal" or "external", never an empty file."""

import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402
from board_commands_test import shows  # noqa: E402
from quit_during_work_test import STEP, Operator  # noqa: E402
from station_checks import StationChecks  # noqa: E402

MUX = "board/sys/devices/platform/usb-mux/state"
GADGET = "audioRoutingTest/gadgetStatusLabel"
READY = "USB audio: ready"
# The board's seconds the gadget's enable script sleeps.
ENABLE_SLEEPS = 2.0
SCALED = "control: the simulated board takes %s times the board's time (its sleep 1 sleeps %s s)"


class BoardTimeTest(StationChecks, sim.PageAppTest):
    PREFIX = "kz_boardtime_"

    def gadget_ready_after(self, op):
        """Opens Audio routing and waits for its gadget: the seconds from
        before the first tap."""
        began = time.monotonic()
        op.open("diagnostic", "audioRoutingTest")
        shows(op, GADGET, READY)
        return time.monotonic() - began

    def test_the_gadget_takes_the_boards_time_by_default(self):
        op = Operator(self.app)
        seconds = self.gadget_ready_after(op)
        self.assertGreaterEqual(seconds, ENABLE_SLEEPS)
        self.assertNotIn("control: the simulated board takes", self.app.output_so_far())
        print("gadget ready %.2f s after the tap (the board's sleeps: %.1f s)" % (seconds, ENABLE_SLEEPS),
              file=sys.stderr, flush=True)
        self.quit_within_bound()

    def test_a_set_scale_stretches_the_boards_sleeps_and_the_log_says_so(self):
        op = Operator(self.app)
        self.app.send("board time 2")
        op.wait_log(0, SCALED % ("2", "2"))
        seconds = self.gadget_ready_after(op)
        self.assertGreaterEqual(seconds, 2 * ENABLE_SLEEPS)
        # Refused beyond its bounds, the scale set stays.
        self.app.send("board time 10.5", "board time -1")
        op.wait_log(0, 'control: cannot use the line "board time -1"')
        self.assertIn('control: cannot use the line "board time 10.5"', self.app.output_so_far())
        self.quit_within_bound()

    def test_a_script_reading_the_mux_sees_only_its_two_states(self):
        op = Operator(self.app)
        path = os.path.join(self.app.run_dir, MUX)
        seen = {}
        done = threading.Event()

        def sample():
            while not done.is_set():
                with open(path) as f:
                    text = f.read()
                seen[text] = seen.get(text, 0) + 1
        reader = threading.Thread(target=sample, daemon=True)
        reader.start()
        try:
            # Each round switches the mux external (the gadget streams through
            # it) and back (I/O): the page's removal puts it back.
            for _ in range(4):
                mark = op.log_mark()
                self.gadget_ready_after(op)
                op.open("device", "ioTest")
                op.wait_log(mark, "Setting USB mux state to internal")
        finally:
            done.set()
            reader.join(STEP)
        self.assertFalse(reader.is_alive())
        # The seed's file ends its line; the application writes the word alone.
        self.assertEqual({"internal", "external"}, {text.strip() for text in seen}, seen)
        self.quit_within_bound()


if __name__ == "__main__":
    unittest.main(verbosity=2)
