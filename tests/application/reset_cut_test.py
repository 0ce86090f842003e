#!/usr/bin/env python3
"""KD31TestApp-sim through its control FIFO: the Reset button is a cut. A
stand presses it the moment the log shows a stage's last "Completed ..."
line (its completion posted, not yet shown): nothing of the run it ended
lands afterwards (no verdict, no next stage, no label "Testing"), on System
> Memory and on Device > Media. A Reset during the MIDI loop-back holds the
screen up for none of the loop-back's waits: the station answers and quits
as from any other moment (the times are printed; the bounds only catch a
hang).

KZ_RESET_TRIES (default 3) sets the tries per page."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402
import finger  # noqa: E402
from page_moves_test import Operator  # noqa: E402
from station_checks import QUIT_SECONDS, STATE_SECONDS, StationChecks  # noqa: E402

RESET = "viewDevice/resetButton"
PRESSED = "LTestAppDeviceView::OnResetButtonPressed"
RELEASED = "LTestAppDeviceView::OnResetButtonReleased"
STEP = 60.0  # one step on a loaded machine under the sanitizers
TRIES = int(os.environ.get("KZ_RESET_TRIES", "3"))
# How long after the press the page must still say Untested.
WATCH_SECONDS = 3.0


class ResetCutTest(StationChecks, Operator, sim.PageAppTest):
    PREFIX = "kz_reset_"

    def open_page(self, group, name):
        self.tap(self.top_tab(group))
        self.tap(self.tab(group, name))
        return self.page(group, name)

    def centre(self, suffix):
        x, y, w, h = self.wait_control(suffix)["rect"]
        return x + w / 2, y + h / 2

    def line_index(self):
        return self.app.lines_from(0)[1]

    def wait_lines(self, index, done, what):
        """Reads the log from line index on, as it comes, until done(lines)
        holds; the lines read."""
        lines = []
        end = time.monotonic() + STEP
        while True:
            new, index = self.app.lines_from(index)
            lines += [line.rstrip("\n") for line in new]
            if done(lines):
                return lines
            self.app.assert_running()
            self.assertLess(time.monotonic(), end, "no %s in the log" % what)
            time.sleep(0.001)

    def labels_testing(self, page):
        return ["%s: %s" % (c["path"], c["text"]) for c in self.controls()
                if c["path"].startswith("mainControl/" + page + "/") and "testing" in c["text"].lower()]

    def check_cut(self, lines):
        """The log of a try from its start: once the press was handled (its
        release is handled after it), no test starts and none gives a
        verdict. (A stage that began before the press may log its start
        from its own thread while the press is handled; the press aborts
        it.)"""
        release = lines.index(RELEASED)
        late = [line for line in lines[release:] if line.startswith(("Started TID_", "Completed TID_"))]
        self.assertEqual(late, [], "the run went on after the Reset:\n" + "\n".join(
            line for line in lines if "TID_" in line or "ResetButton" in line))

    def reset_at_stage_end(self, group, name, stage, last):
        """TRIES presses on the page's Reset, each sent the moment the
        stage's tests logged their ends. A try whose press came only after
        the page's last test (last) had ended too (a slow stand: the page
        passed and the station moved on, as it should) says nothing of the
        cut; it is not counted, and the page is opened again."""
        page = self.open_page(group, name)
        reset = self.centre(RESET)
        counted = 0
        for attempt in range(3 * TRIES):
            if counted == TRIES:
                break
            with self.subTest(page=name, attempt=attempt):
                if self.find(page) is None:
                    self.open_page(group, name)
                start = self.centre(page + "/startTestButton")
                index = self.line_index()
                self.app.send(*sim.tap_lines(*start))
                # The stand's press, sent the moment the stage's last test
                # logged its end.
                self.wait_lines(index, lambda lines: all(
                    any(line.startswith("Completed %s: " % test) for line in lines) for test in stage),
                    "end of " + " and ".join(stage))
                self.app.send(*sim.tap_lines(*reset))
                lines = self.wait_lines(index, lambda lines: PRESSED in lines, "Reset press")
                if any(line.startswith("Completed %s: " % last) for line in lines[:lines.index(PRESSED)]):
                    print("%s: the press came after the whole run (not counted)" % name, file=sys.stderr)
                    self.wait_lines(index, lambda lines: RELEASED in lines, "Reset release")
                    continue
                counted += 1
                pressed = time.monotonic()
                while time.monotonic() < pressed + WATCH_SECONDS:
                    self.assertEqual(self.result(name), "Untested", "the page's result after the Reset")
                    self.assertEqual(self.labels_testing(page), [], "a label says Testing with no test running")
                lines = self.wait_lines(index, lambda lines: RELEASED in lines, "Reset release")
                self.check_cut(lines)
        self.assertEqual(counted, TRIES, "too many presses came after the whole run")
        self.assertEqual(self.app.quit_and_wait(QUIT_SECONDS)[0], 0, self.app.output[-3000:])

    def test_memory_page(self):
        self.reset_at_stage_end("system", "memoryTest", ("TID_RAM",), "TID_MEDIA_EMMC")

    def test_media_page(self):
        self.reset_at_stage_end("device", "mediaTest", ("TID_MEDIA_USB_BACK_1", "TID_MEDIA_USB_BACK_2"),
                                "TID_MEDIA_EXTERNAL_SD")

    def test_a_long_press_ends_the_run_of_a_page_not_shown(self):
        """The Reset held past 3 s resets every page: a media run held by a
        hung mount on Device > Media ends while Device > I/O shows."""
        self.app.send("fault tool mount hang")
        media = self.open_page("device", "mediaTest")
        index = self.line_index()
        self.tap(media + "/startTestButton")
        self.wait_lines(index, lambda lines: any(line.startswith("Starting command: mount") for line in lines),
                        "the media test's mount")
        self.open_page("device", "ioTest")
        x, y = self.centre(RESET)
        self.app.send(finger.touch_line("down", x, y))
        ended = ["Aborted " + test for test in ("TID_MEDIA_USB_BACK_1", "TID_MEDIA_USB_BACK_2")]
        lines = self.wait_lines(index, lambda lines: all(line in lines for line in ended), "the media tests' end")
        self.app.send("touch up 0", "fault tool mount ok")
        self.assertEqual(self.result("mediaTest"), "Untested")
        self.assertEqual([line for line in lines if line.startswith("Started TID_MEDIA_EXTERNAL_SD")], [])
        # The page's run is over: a new Start runs it again, to its verdict.
        self.open_page("device", "mediaTest")
        index = self.line_index()
        self.tap(media + "/startTestButton")
        self.wait_lines(index, lambda lines: any(line.startswith("Completed TID_MEDIA_EXTERNAL_SD: ") for line in lines),
                        "the second run's end")
        self.assertEqual(self.app.quit_and_wait(QUIT_SECONDS)[0], 0, self.app.output[-3000:])

    def test_reset_during_the_loopback_holds_nothing_up(self):
        page = self.open_page("device", "ioTest")
        start = self.centre(page + "/startTestButton")
        reset = self.centre(RESET)
        index = self.line_index()
        self.app.send(*sim.tap_lines(*start))
        self.wait_lines(index, lambda lines: any(line.startswith("Sending out MIDI data") for line in lines),
                        "the loop-back's sending")
        sent = time.monotonic()
        self.app.send(*sim.tap_lines(*reset))
        # State reports back to back: the first one written once the log
        # shows the press handled answers as soon as the station is free.
        answered = None
        while answered is None:
            handled = PRESSED in self.app.output_so_far()
            self.app.report("state", STATE_SECONDS)
            if handled:
                answered = time.monotonic() - sent
            self.assertLess(time.monotonic() - sent, STEP, "the Reset press was not handled")
        self.assertLess(answered, STATE_SECONDS)
        lines = self.wait_lines(index, lambda lines: "Aborted TID_MIDI_LOOPBACK" in lines, "the loop-back's end")
        self.assertNotIn("Captured message count: 256", lines)
        self.assertEqual(self.result("ioTest"), "Untested")
        # Both labels Untested, the log list at its instructions.
        self.expect_screen("io-after-reset.png")
        began = time.monotonic()
        status, _ = self.app.quit_and_wait(QUIT_SECONDS)
        quit_seconds = time.monotonic() - began
        self.assertEqual(status, 0, self.app.output[-3000:])
        print("Reset during the loop-back: the first state report after the press answered %.3f s after it; "
              "the quit took %.2f s" % (answered, quit_seconds), file=sys.stderr, flush=True)


if __name__ == "__main__":
    unittest.main()
