#!/usr/bin/env python3
"""KD31TestApp-sim with the real resources boots to the device page: the start-up
log, the two start-up Enter presses, and the pages chosen by touch compared
with their reference pictures."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "application"))
import sim_app_test as sim  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "registrations")
# Updated reference pictures go here instead of failing (KZ_RENEW_REFERENCES=1).
RENEW = os.environ.get("KZ_RENEW_REFERENCES") == "1"

# Tab buttons of the device view, as fractions of the upright 1280 x 800 screen.
TABS = {"ui": (95 / 1280, 30 / 800), "device": (285 / 1280, 30 / 800), "system": (475 / 1280, 30 / 800)}

# Where a class that is still to come shows up in the log: its panel is counted
# at creation, and a page that is only a panel is no test module of its view.
PENDING_ASSERTIONS = ("ControlFactory.cpp", "TabControlTestModuleView.h")


class DevicePageTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_devicepage_", dir=sim.BUILD)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.app = sim.SimApp(os.path.join(self.tmp, "run"), home=self.home)

    def tearDown(self):
        while sim.STARTED:
            sim.STARTED.pop().finish()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def tap(self, name):
        x, y = TABS[name]
        self.app.send("touch down 0 %.5f %.5f" % (x, y), "touch up 0")

    def expect_screen(self, reference):
        """Screenshots until one equals the reference (the tap is painted at
        the next repaint), while the application runs."""
        path = os.path.join(FIXTURES, reference)
        if RENEW:
            self.renew(reference, path)
            return
        with open(path, "rb") as f:
            expected = f.read()
        shot = None
        for attempt in range(40):
            shot = self.app.screenshot("%s-%d.png" % (reference[:-4], attempt))
            with open(shot, "rb") as f:
                if f.read() == expected:
                    return
        self.fail("the screen differs from tests/fixtures/registrations/" + reference + " (last shot " + shot + ")")

    def renew(self, reference, path):
        """The screen once three shots in a row agree."""
        shots = []
        for attempt in range(40):
            shot = self.app.screenshot("%s-%d.png" % (reference[:-4], attempt))
            with open(shot, "rb") as f:
                shots.append(f.read())
            if len(shots) >= 3 and shots[-1] == shots[-2] == shots[-3]:
                shutil.copyfile(shot, path)
                return
        self.fail("the screen never settled for " + reference)

    def test_boots_to_the_device_page_and_shows_the_pages_chosen_by_touch(self):
        self.expect_screen("device-ui.png")
        for name in ("device", "system", "ui"):
            self.tap(name)
            self.expect_screen("device-%s.png" % name)
        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        out = self.app.output
        # The device view sends its two start-up Enter presses and no test starts.
        self.assertEqual(out.count("LDeviceView::ProcessIdle Sending Key: VKEY_RETURN"), 2, out)
        self.assertNotRegex(out, r"Started TID_|Test started", out)
        self.assertNotIn("Runtime Error", out)
        self.assertNotIn("Null Pointer", out)
        # Assertions only where a class has not landed, and only after its
        # "not registered." line.
        lines = out.splitlines()
        first_pending = next((i for i, line in enumerate(lines) if line.endswith(" not registered.")), None)
        for i, line in enumerate(lines):
            if "Assertion failure" in line:
                self.assertIsNotNone(first_pending, line)
                self.assertGreater(i, first_pending, line)
                self.assertTrue(any(source in line for source in PENDING_ASSERTIONS), line)
        for line in lines:
            if line.endswith(" not registered."):
                self.assertRegex(line, r"^TestApp\.[A-Za-z0-9.]+ not registered\.$")


if __name__ == "__main__":
    unittest.main(verbosity=2)
