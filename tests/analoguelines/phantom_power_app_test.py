#!/usr/bin/env python3
"""KD31TestApp-sim through its control FIFO: the phantom power test's off
page, entered after phantom power was on, shows the wait dialog; its screenshot
equals tests/fixtures/analoguelines/wait_dialog.png outside the countdown
label, which changes with every idle tick. KZ_UPDATE_FIXTURES=1 rewrites the
reference from the first matching run."""

import json
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "application"))
import sim_app_test  # noqa: E402  (SimApp, wait_for)
import pictures  # noqa: E402  (put on the path by sim_app_test)
from page_moves_test import Operator  # noqa: E402  (taps and reports by control path)

REFERENCE = os.path.join(HERE, "..", "fixtures", "analoguelines", "wait_dialog.png")
# Screen rectangle of the wait dialog's "timeoutLabel" (x, y, width, height).
TIME_LABEL = (370, 410, 540, 100)
# Taps: the device page's tab, its phantom power tab, the on page's enable
# button and the test's off tab.
DEVICE_TAB = (285, 30)
PHANTOM_POWER_TAB = (900, 85)
ENABLE_BUTTON = (290, 330)
OFF_TAB = (300, 135)
PASS_BUTTON = (170, 355)
SCREEN = (1280, 800)
# Seconds of countdown a box must have left to judge a quit during it.
MIN_COUNTDOWN_LEFT = 10.0
# The application's line as the box shows, with its countdown's seconds, and
# its lines as the box goes: the countdown's own end, or another's (a quit,
# a poweroff).
WAITING = "Phantom power switched off: waiting "
WAIT_OVER = "Phantom power wait over"
WAIT_CLOSED = "Phantom power wait closed with"
# Tries of a scenario whose countdown ran its time, as designed, before the
# test had its evidence: a loaded machine can spend most of it before the
# box even shows.
TRIES = 3
# The countdown's shots: this many taken with the box up, at most SHOTS.
BOX_SHOTS = 4
SHOTS = 40
# The box's seconds against the wall's: its label shows tenths, and the
# report's file time is the file system's.
CLOCK_SLACK = 0.5
# The shutdown panel's wait from the power key to the poweroff, and the
# seconds of countdown a box must have left for the poweroff to end it.
POWEROFF_DELAY = 6.0
POWER_COUNTDOWN_LEFT = POWEROFF_DELAY + 14.0
# Lines that tell of a fault at the end of a run; the product's own line
# at every power-key end aside.
END_PROBLEMS = ("Sanitizer", "runtime error:", "Assertion", "ERROR", "Leaked", "**** Component failed")
POWER_KEY_LINE = "ERROR: Unknown PX04 device"
# The media test's last result line.
MEDIA_DONE = "Completed TID_MEDIA_USB_BACK_2"


def differing_pixels(shot, reference, mask):
    """Pixels that differ outside mask; None when the sizes differ or there
    is no reference."""
    if not os.path.exists(reference):
        return None
    return pictures.differing_count(pictures.load(shot), pictures.reference(reference), (mask,))


def masked_area_differs(shot_a, shot_b, mask):
    """Whether the two shots differ inside mask (the countdown moved on)."""
    return pictures.differ_inside(pictures.load(shot_a), pictures.load(shot_b), mask)


class WaitDialogScreenshot(unittest.TestCase):
    def setUp(self):
        self.run_dir = tempfile.mkdtemp(prefix="kz-phantom-")
        self.home = tempfile.mkdtemp(prefix="kz-phantom-home-")

    def tearDown(self):
        for app in sim_app_test.STARTED:
            app.finish()
        sim_app_test.STARTED.clear()
        shutil.rmtree(self.run_dir, ignore_errors=True)
        shutil.rmtree(self.home, ignore_errors=True)

    def tap(self, app, at):
        app.send(*sim_app_test.tap_lines(at[0], at[1], screen=SCREEN))
        app.screenshot("tap-%d.png" % len(os.listdir(os.path.join(self.run_dir, "screenshots"))))

    def line_is(self, value):
        with open(os.path.join(self.run_dir, "board", "sys", "class", "gpio", "gpio67", "value")) as f:
            return f.read() == value

    def start_with_phantom_power_on(self):
        app = sim_app_test.SimApp(self.run_dir, home=self.home)
        app.screenshot("started.png")
        app.wait_until_started()
        # The taps again until phantom power is on.
        end = time.monotonic() + sim_app_test.TIMEOUT
        while True:
            self.tap(app, DEVICE_TAB)
            self.tap(app, PHANTOM_POWER_TAB)
            self.tap(app, ENABLE_BUTTON)
            try:
                sim_app_test.wait_for(lambda: self.line_is("1"), "phantom power on", 3)
                return app
            except AssertionError:
                self.assertLess(time.monotonic(), end, "phantom power never went on")

    def send_tap(self, app, at):
        """A tap, with no screenshot after it: one taken while the box
        counts waits for a moment between its frames."""
        app.send(*sim_app_test.tap_lines(at[0], at[1], screen=SCREEN))

    def box_report(self, app, name):
        """The controls report: (seconds left as the box showed them, None
        without the box; the report's controls; when it was written, on
        time.time()'s clock)."""
        path = os.path.join(self.run_dir, name)
        app.send("controls " + path)
        sim_app_test.wait_for(lambda: os.path.exists(path) or app.proc.poll() is not None, "the controls report")
        app.assert_running()
        with open(path) as f:
            shown = json.load(f)["controls"]
        label = [c for c in shown if c["path"].endswith("timeoutLabel")]
        return (float(label[0]["text"]) if label else None), shown, os.stat(path).st_mtime

    def expect_countdown_ran_its_time(self, output, tapped, seconds, left, written):
        """A countdown the log says ended by itself, which the evidence
        came too late for: fails unless it had run as long as it said when
        a report showed left seconds of it (0 once gone) at written."""
        self.assertIn(WAIT_OVER, output)
        # The box's clock may not run ahead of the wall's.
        self.assertGreaterEqual(written - tapped + CLOCK_SLACK, seconds - left,
                                "the box counted %.1f s down within %.1f s" % (seconds - left, written - tapped))
        print("the countdown ran its %.1f s before the evidence was in: again on a fresh board" % seconds,
              file=sys.stderr, flush=True)

    def box_after_a_tap(self, attempt, at):
        """A fresh board for every try after the first; phantom power on,
        then the tap at at that switches it off, until the box's line is
        out: (app, when the tap went on time.time()'s clock, the seconds the
        box counts down from)."""
        if attempt > 1:
            self.tearDown()
            self.setUp()
        app = self.start_with_phantom_power_on()
        tapped = time.time()
        self.send_tap(app, at)
        app.wait_for_output(WAITING)
        return app, tapped, float(re.search(WAITING + r"([0-9.]+) s", app.output_so_far()).group(1))

    def shots_of_the_countdown(self, app):
        """Screenshots once the box's line is out, each followed by a
        report of whether the box still showed: until BOX_SHOTS were taken
        with it up or it went. Nothing is compared meanwhile: the pictures
        are judged once the countdown has nothing more to take away.
        [(shot, seconds left after it or None)], the last report's time."""
        taken = []
        for attempt in range(SHOTS):
            shot = app.screenshot("wait-%d.png" % attempt)
            left, _, written = self.box_report(app, "wait-%d.json" % attempt)
            taken.append((shot, left))
            if left is None or sum(1 for _, up in taken if up is not None) >= BOX_SHOTS:
                return taken, written
            time.sleep(0.2)
        return taken, written

    def test_switching_off_shows_the_countdown_on_the_off_page(self):
        for attempt in range(1, TRIES + 1):
            app, tapped, seconds = self.box_after_a_tap(attempt, OFF_TAB)
            # The dialog shows at the next repaint and counts 30 s down.
            taken, written = self.shots_of_the_countdown(app)
            # The operator's exit while the dialog's modal loop runs: the loop
            # ends first, and the windows go only once the handler under it
            # returned.
            app.send("quit")
            self.assertEqual(app.wait(), 0, app.output)
            self.assertIn("LPhantomPowerOffSubtestView activates", app.output)
            self.assertTrue(self.line_is("0"), "leaving the on page switched phantom power off")

            if os.environ.get("KZ_UPDATE_FIXTURES"):
                os.makedirs(os.path.dirname(REFERENCE), exist_ok=True)
                shutil.copyfile(taken[min(len(taken), 3) - 1][0], REFERENCE)
            shots = [shot for shot, _ in taken]
            # A shot equal to the reference outside the time label, then a
            # later one whose label moved on and which equals it too.
            first = next((i for i, shot in enumerate(shots) if differing_pixels(shot, REFERENCE, TIME_LABEL) == 0), None)
            later = None if first is None else next(
                (shot for shot in shots[first + 1:] if masked_area_differs(shots[first], shot, TIME_LABEL)), None)
            if later is not None:
                self.assertEqual(differing_pixels(later, REFERENCE, TIME_LABEL), 0, later)
                return
            # The box went before the shots had what they need: not the
            # product's fault when its countdown ran its time.
            if taken[-1][1] is None:
                self.expect_countdown_ran_its_time(app.output, tapped, seconds, 0.0, written)
                continue
            self.assertIsNotNone(first, "no screenshot matches %s outside the time label: %s" % (REFERENCE, shots))
            self.fail("the countdown did not change: %s" % shots[first:])
        self.fail("in %d tries the countdown ran out before the box's shots were taken" % TRIES)

    def during_the_countdown_after_a_pass(self, action, at_least, timeout):
        """Phantom power on, then the on page's Pass; once the box's line is
        out, a controls report, at once action, and the run's end: (status,
        output, the report's controls) of a try where the box still showed
        at least at_least seconds of its countdown in the report.

        Pass on the on page moves on to the off page from the verdict's
        handler, and the countdown's modal loop runs inside that handler;
        the report and the action come in while it runs. A busy machine can
        spend the countdown before they do: such a try, whose countdown the
        log shows ending by itself after running its time, starts over on a
        fresh board. Any other end is judged."""
        for attempt in range(1, TRIES + 1):
            app, tapped, seconds = self.box_after_a_tap(attempt, PASS_BUTTON)
            left, shown, written = self.box_report(app, "box-%d.json" % attempt)
            app.send(action)
            status = app.wait(timeout)
            if WAIT_CLOSED in app.output or (left is not None and left >= at_least):
                return status, app.output, shown
            self.expect_countdown_ran_its_time(app.output, tapped, seconds, left or 0.0, written)
        self.fail("in %d tries no %s came in with %.0f s of the countdown left" % (TRIES, action, at_least))

    def test_quit_during_the_countdown_after_a_pass_ends_at_once(self):
        status, out, shown = self.during_the_countdown_after_a_pass("quit", MIN_COUNTDOWN_LEFT, sim_app_test.TIMEOUT)
        self.assertEqual(status, 0, out)
        # The box ended by the quit, not by its countdown.
        self.assertIn(WAIT_CLOSED, out)
        self.assertNotIn(WAIT_OVER, out)
        self.assertIn("LPhantomPowerOffSubtestView activates", out)
        # Behind the box nothing took a tap, and the report said so.
        self.assertTrue(any(c["path"].endswith("timeoutLabel") for c in shown), shown)
        behind = [c for c in shown if c["window"] == 0]
        self.assertTrue(any(c["path"].endswith("passButton") for c in behind))
        self.assertEqual([c["path"] for c in behind if c["enabled"]], [])
        self.assertTrue(all(c["enabled"] for c in shown if c["path"].endswith("timeoutLabel")))

    def test_power_key_during_the_countdown_ends_the_run_as_a_quit_does(self):
        # The key goes to the window under the pointer, which the Pass tap
        # left on the main window beside the box. Its poweroff comes
        # POWEROFF_DELAY later and must find the box still counting.
        status, out, _ = self.during_the_countdown_after_a_pass("key 116", POWER_COUNTDOWN_LEFT,
                                                                POWEROFF_DELAY + sim_app_test.TIMEOUT)
        self.assertEqual(status, 0, out)
        self.assertEqual(out.count("LPX04TestAppDeviceView::ProcessIdle: Initiating shutdown"), 1, out)
        # The poweroff ended the box's loop, not its countdown, and every
        # window went with nothing left behind.
        self.assertIn(WAIT_CLOSED, out)
        self.assertNotIn(WAIT_OVER, out)
        problems = [line for line in out.splitlines()
                    if any(word in line for word in END_PROBLEMS) and line != POWER_KEY_LINE]
        self.assertEqual(problems, [], out[-6000:])



class ResultUnderTheBox(Operator, sim_app_test.PageAppTest):
    """The media test's result arrives while the wait box shows: the box was
    opened by the XLR ground lift page's Pass, whose page move took the
    focus out of the phantom power test, and runs inside the delivery of
    that result. The box goes on counting, ends at its time, and the page
    the selection moves to after it takes the operator's next tap."""

    PREFIX = "kz_phantom_result_"

    def countdown(self):
        """The box's seconds left as it shows them; None once it is gone."""
        label = self.find("timeoutLabel")
        return float(label["text"]) if label else None

    def test_a_result_under_the_box_leaves_its_countdown_running(self):
        media = self.page("device", "mediaTest")
        xlr = self.page("device", "xlrGroundLiftTest")
        # The media test waits on a mount that hangs until the box shows.
        self.app.send("fault tool mount hang")
        self.tap(self.top_tab("device"))
        self.tap(self.tab("device", "mediaTest"))
        self.tap(media + "/startTestButton")
        self.tap(self.tab("device", "xlrGroundLiftTest"))
        self.tap(xlr + "/manualVerificationTest/passButton")
        self.app.wait_for_output(WAITING)
        seconds = float(re.search(WAITING + r"([0-9.]+) s", self.app.output_so_far()).group(1))
        self.app.send("fault tool mount ok")
        self.app.wait_for_output(MEDIA_DONE)
        self.assertNotIn("Phantom power wait", self.app.output_so_far().split(WAITING)[1],
                         "the media result came after the box")

        # Under the box, after the result: the countdown goes on.
        first = self.countdown()
        sim_app_test.wait_for(lambda: (self.countdown() or 0.0) < (first or 0.0) - 0.5 or "Phantom power wait over"
                              in self.app.output_so_far(), "the countdown to go on from %s" % first)
        # It ends at its time, not closed early (the bound catches a hang).
        self.app.wait_for_output("Phantom power wait over", seconds + sim_app_test.TIMEOUT)
        self.assertNotIn("Phantom power wait closed", self.app.output_so_far())

        # The media test passed under the box; the selection moved on to the
        # next page not passed, which shows in use and takes a tap.
        aqt = self.page("device", "audioQualityTest")
        sim_app_test.wait_for(lambda: (self.find(aqt) or {}).get("focus"), "the audio quality page in use", 60)
        controls = self.controls()
        self.assertTrue(self.find(aqt, controls)["enabled"])
        self.assertGreaterEqual(self.find(self.tab("device", "audioQualityTest"), controls)["look"], 4)
        self.assertIsNone(self.find("timeoutLabel", controls), "the box is gone")
        self.tap(aqt + "/startTestButton")
        sim_app_test.wait_for(lambda: self.result("audioQualityTest") != "Untested", "the audio quality test to start", 60)
        self.assertEqual(self.app.quit_and_wait()[0], 0, self.app.output)


if __name__ == "__main__":
    unittest.main()
