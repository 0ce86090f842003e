#!/usr/bin/env python3
"""KD31TestApp-sim through its control FIFO: the phantom power test's off
page, entered after phantom power was on, shows the wait dialog; its screenshot
equals tests/fixtures/analoguelines/wait_dialog.png outside the countdown
label, which changes with every idle tick. KZ_UPDATE_FIXTURES=1 rewrites the
reference from the first matching run."""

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
# The application's line as the box shows, with its countdown's seconds.
WAITING = "Phantom power switched off: waiting "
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

    def test_switching_off_shows_the_countdown_on_the_off_page(self):
        app = self.start_with_phantom_power_on()
        self.tap(app, OFF_TAB)
        # The dialog shows at the next repaint and counts 30 s down: shots
        # until one matches.
        shots, first = [], None
        for attempt in range(40):
            shot = app.screenshot("wait-%d.png" % attempt)
            shots.append(shot)
            if os.environ.get("KZ_UPDATE_FIXTURES") and attempt == 5:
                os.makedirs(os.path.dirname(REFERENCE), exist_ok=True)
                shutil.copyfile(shot, REFERENCE)
            if differing_pixels(shot, REFERENCE, TIME_LABEL) == 0:
                first = shot
                break
            time.sleep(0.2)
        self.assertIsNotNone(first, "no screenshot matches %s outside the time label: %s" % (REFERENCE, shots[-1]))
        # The countdown runs: a later shot differs inside the label only.
        for attempt in range(40):
            later = app.screenshot("later-%d.png" % attempt)
            if masked_area_differs(first, later, TIME_LABEL):
                self.assertEqual(differing_pixels(later, REFERENCE, TIME_LABEL), 0, later)
                break
            time.sleep(0.2)
        else:
            self.fail("the countdown did not change: " + later)
        # The operator's exit while the dialog's modal loop runs: the loop ends
        # first, and the windows go only once the handler under it returned.
        app.send("quit")
        self.assertEqual(app.wait(), 0, app.output)
        self.assertIn("LPhantomPowerOffSubtestView activates", app.output)
        self.assertTrue(self.line_is("0"), "leaving the on page switched phantom power off")

    def countdown_after_a_pass(self, at_least, what):
        """Phantom power on, then the on page's Pass: the application and
        the controls report taken with the countdown's box up, once a try
        leaves at least at_least seconds of the countdown to send what in.

        Pass on the on page moves on to the off page from the verdict's
        handler, and the countdown's modal loop runs inside that handler.
        The countdown starts when the Pass tap switches phantom power off,
        so it ends no sooner than its logged seconds after the tap was
        sent. A busy machine can spend most of it before the box shows; what
        is sent with less left could be handled after it ran out, so such a
        try starts over on a fresh board."""
        for attempt in range(1, 4):
            if attempt > 1:
                self.tearDown()
                self.setUp()
            app = self.start_with_phantom_power_on()
            passed = time.monotonic()
            self.tap(app, PASS_BUTTON)
            app.wait_for_output(WAITING)
            seconds = float(re.search(WAITING + r"([0-9.]+) s", app.output_so_far()).group(1))
            # The report is asked for once the box is up: the line comes just
            # before its modal loop, which carries the request.
            shown = app.report("controls")["controls"]
            if passed + seconds - time.monotonic() >= at_least:
                return app, shown
        self.fail("in 3 tries no %s could be sent with %.0f s of the countdown left (last: %.1f s)"
                  % (what, at_least, seconds))

    def test_quit_during_the_countdown_after_a_pass_ends_at_once(self):
        app, shown = self.countdown_after_a_pass(MIN_COUNTDOWN_LEFT, "quit")
        app.send("quit")
        self.assertEqual(app.wait(), 0, app.output)
        # The box ended by the quit, not by its countdown.
        self.assertIn("Phantom power wait closed with", app.output)
        self.assertNotIn("Phantom power wait over", app.output)
        self.assertIn("LPhantomPowerOffSubtestView activates", app.output)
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
        app, _ = self.countdown_after_a_pass(POWER_COUNTDOWN_LEFT, "power key")
        app.send("key 116")
        self.assertEqual(app.wait(POWEROFF_DELAY + sim_app_test.TIMEOUT), 0, app.output)
        out = app.output
        self.assertEqual(out.count("LPX04TestAppDeviceView::ProcessIdle: Initiating shutdown"), 1, out)
        # The poweroff ended the box's loop, not its countdown, and every
        # window went with nothing left behind.
        self.assertIn("Phantom power wait closed with", out)
        self.assertNotIn("Phantom power wait over", out)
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
