#!/usr/bin/env python3
"""KD31TestApp-sim: a Reset ends the audio quality run under way. The
operator starts configuration 1 and presses Reset once the run analyses its
first recording, on the card's default cables (the run would fail) and on
the cables its setup asks for (it would pass): 5 s after the press the page
and its configurations read Untested, no row shows a measured value, and
the log has no "completed" line of the run after the press. Then a Start
tapped right after a Reset (both sent at once) starts a run of its own,
which runs to its verdict. Last, the whole device's Reset (the button held
past 3 s) from another page reaches the page and leaves it Untested."""

import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "application"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import sim_app_test as sim  # noqa: E402
from quit_during_work_test import DEVICE, REPORTS, STEP, Operator  # noqa: E402
from station_checks import StationChecks  # noqa: E402
from device_pass import cables_for  # noqa: E402
from finger import touch_line  # noqa: E402

RESET = DEVICE + "/resetButton"
PRESSED = "LTestAppDeviceView::OnResetButtonPressed"
ANALYSING = "AudioQualityTest analysing:"
STARTED = "AudioQualityTest started: configuration=0"
COMPLETED = "AudioQualityTest completed: configuration=0"
# How long after the Reset the page is judged, as the station shows it.
AFTER_RESET = 5.0


def centre(rect):
    x, y, w, h = rect
    return x + w / 2, y + h / 2


class ResetEndsTheAudioQualityRunTest(StationChecks, sim.PageAppTest):
    PREFIX = "kz_aqt2reset_"

    def open_page(self, op, setup_cables):
        """The page shown and its start button there; with setup_cables the
        product card's cables plugged as configuration 1's setup asks."""
        self.page = op.open("device", "audioQualityTest")
        self.configuration = self.page + "/tabControl/pageHolder/configuration1"
        if setup_cables:
            info = op.find(self.page + "/hardwareSetup/infoLabel")
            if info is None:
                op.tap(self.page + "/hardwareSetupButton")
                info = op.wait_control(self.page + "/hardwareSetup/infoLabel", usable=False)
            self.app.send("cables " + cables_for(info["text"], False))
        self.start = centre(op.wait_control(self.page + "/startTestButton")["rect"])
        self.reset = centre(op.wait_control(RESET)["rect"])

    def results(self, op):
        """The page's result and its configurations', by the path below it."""
        return {m["path"].split("/audioQualityTest")[-1] or "page": m["result"]
                for m in op.state()["modules"] if "/audioQualityTest" in m["path"]}

    def measured_rows(self, op):
        """The texts configuration 1's rows show as measured."""
        return [c["text"] for c in op.controls()
                if c["path"].startswith("mainControl/" + self.configuration + "/subtestPanel/subtest-")
                and c["path"].endswith("/measuredValueLabel") and c["text"]]

    def run_and_reset(self, op):
        """Starts a run and presses Reset once it analyses; the log's index
        of the press."""
        mark = op.log_mark()
        op.touch_at(*self.start)
        op.wait_log(mark, ANALYSING)
        press = op.log_mark()
        op.touch_at(*self.reset)
        op.wait_log(press, PRESSED)
        return press

    def expect_ended_by_reset(self, op, press):
        handled = time.monotonic()
        time.sleep(AFTER_RESET)
        results, rows = self.results(op), self.measured_rows(op)
        after = self.app.output_so_far()[press:]
        after = after[after.index(PRESSED):]
        self.assertEqual({"Untested"}, set(results.values()), "%.1f s after the Reset: %r\n%s"
                         % (time.monotonic() - handled, results, after[-3000:]))
        self.assertEqual([], rows, "rows measured after the Reset")
        self.assertNotIn(COMPLETED, after)
        # The recording in hand when the Reset came may still be analysed.
        self.assertLessEqual(after.count(ANALYSING), 1, after[-3000:])

    def expect_start_right_after_reset(self, op, setup_cables):
        """A run, then a Reset and a Start tapped at once: the Start's own
        run runs to its verdict."""
        mark = op.log_mark()
        op.touch_at(*self.start)
        op.wait_log(mark, ANALYSING)
        mark = op.log_mark()
        self.app.send(*(sim.tap_lines(*self.reset) + sim.tap_lines(*self.start)))
        op.wait_log(mark, PRESSED)
        op.wait_log(mark, COMPLETED)
        after = self.app.output_so_far()[mark:]
        after = after[after.index(PRESSED):]
        self.assertIn(STARTED, after[:after.index(COMPLETED)], "the run that completed started before the Reset")
        self.assertNotIn("Failed to perform audio test", after)
        sim.wait_for(lambda: self.results(op)["/tabControl/pageHolder/configuration1"] in ("Passed", "Failed"),
                     "the new run's verdict", STEP)
        verdict = self.results(op)["/tabControl/pageHolder/configuration1"]
        if not setup_cables:
            self.assertEqual("Failed", verdict, "the default cables loop outputs to the wrong inputs")
        elif "had drop-outs" not in after:
            self.assertEqual("Passed", verdict)

    def expect_whole_device_reset(self, op):
        """From another page, the reset button held until the whole device's
        Reset (past 3 s) has left the page's results Untested."""
        self.assertNotEqual({"Untested"}, set(self.results(op).values()))
        op.open("device", "ioTest")
        x, y = self.reset
        self.app.send(touch_line("down", x, y))
        try:
            sim.wait_for(lambda: set(self.results(op).values()) == {"Untested"}, "the whole device's Reset", STEP)
        finally:
            self.app.send("touch up 0")

    def reset_ends_the_run(self, setup_cables):
        op = Operator(self.app)
        self.open_page(op, setup_cables)
        press = self.run_and_reset(op)
        self.expect_ended_by_reset(op, press)
        self.expect_start_right_after_reset(op, setup_cables)
        self.expect_whole_device_reset(op)
        self.quit_within_bound(REPORTS)

    def test_on_the_default_cables(self):
        self.reset_ends_the_run(setup_cables=False)

    def test_on_the_cables_of_the_setup(self):
        self.reset_ends_the_run(setup_cables=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
