#!/usr/bin/env python3
"""The LED, display and RGB LED calibration pages in KD31TestApp-sim with the
real resources, driven by touch and by the simulated board's encoder and
buttons, compared with their reference pictures."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "application"))
import sim_app_test as sim  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "displayleds")
# Updated reference pictures go here instead of failing (KZ_RENEW_REFERENCES=1).
RENEW = os.environ.get("KZ_RENEW_REFERENCES") == "1"

# Tab buttons, in pixels of the upright 1280 x 800 screen.
SPOTS = {"ui": (95, 30), "calibration": (855, 30), "ledTest": (700, 85), "displayTest": (900, 85), "red": (390, 185)}


class PagesScreenTest(sim.PageAppTest):
    PREFIX = "kz_displayleds_"

    def tap(self, name):
        self.tap_at(*SPOTS[name])

    def shots(self, reference):
        for attempt in range(40):
            shot = self.app.screenshot("%s-%d.png" % (reference[:-4], attempt))
            with open(shot, "rb") as f:
                yield shot, f.read()

    def expect_screen(self, reference):
        """Screenshots until one equals the reference; renewing, until three
        in a row agree."""
        path = os.path.join(FIXTURES, reference)
        if RENEW:
            seen = []
            for shot, data in self.shots(reference):
                seen.append(data)
                if len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3]:
                    shutil.copyfile(shot, path)
                    return
            self.fail("the screen never settled for " + reference)
        with open(path, "rb") as f:
            expected = f.read()
        last = None
        for shot, data in self.shots(reference):
            last = shot
            if data == expected:
                return
        self.fail("the screen differs from tests/fixtures/displayleds/" + reference + " (last shot " + str(last) + ")")

    def test_pages_show_their_states(self):
        # The LED and display pages as chosen: each listens to the board once
        # its tab is tapped.
        self.tap("ui")
        self.tap("ledTest")
        self.expect_screen("led-page.png")
        self.tap("displayTest")
        self.expect_screen("display-page.png")
        # The calibration page, active once its red button has the focus,
        # with LED 3 picked on the board.
        self.tap("calibration")
        self.tap("red")
        self.app.send("midi switch 2 1", "midi switch 2 0")
        self.expect_screen("calibration-page.png")
        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        self.assertNotIn("Runtime Error", self.app.output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
