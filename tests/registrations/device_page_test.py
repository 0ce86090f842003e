#!/usr/bin/env python3
"""KD31TestApp-sim with the real resources boots to the device page: the start-up
log, the two start-up Enter presses, and the pages chosen by touch compared
with their reference pictures."""

import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "application"))
import sim_app_test as sim  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "registrations")
# Updated reference pictures go here instead of failing (KZ_RENEW_REFERENCES=1).
RENEW = os.environ.get("KZ_RENEW_REFERENCES") == "1"

# Buttons, as fractions of the upright 1280 x 800 screen: the device view's
# tabs, the first tab of a page and the start button of a test-sequence page.
TABS = {"ui": (95 / 1280, 30 / 800), "device": (285 / 1280, 30 / 800), "system": (475 / 1280, 30 / 800),
        "first page": (100 / 1280, 85 / 800), "start": (170 / 1280, 375 / 800)}

# Where a class that is still to come shows up in the log: its panel is counted
# at creation, and a page that is only a panel is no test module of its view.
PENDING_ASSERTIONS = ("ControlFactory.cpp", "TabControlTestModuleView.h")


class LoggedApp(sim.SimApp):
    """The application with its output lines at hand while it runs."""

    @property
    def lines(self):
        return [line.rstrip("\n") for line in self.output_so_far().splitlines()]

    def line_starting(self, prefix):
        """The first output line beginning with prefix, once there is one."""
        def found():
            return next((line for line in self.lines if line.startswith(prefix)), None)
        try:
            sim.wait_for(lambda: found() is not None or self.proc.poll() is not None, prefix)
        except AssertionError as e:
            raise AssertionError("%s; the log ends:\n%s" % (e, "\n".join(self.lines[-40:])))
        self.assert_running()
        return found()


class DevicePageTest(sim.PageAppTest):
    PREFIX = "kz_devicepage_"

    def start_app(self, run_dir, home):
        return LoggedApp(run_dir, home=home)

    def tap(self, name, times=1):
        x, y = TABS[name]
        self.tap_at(x * 1280, y * 800, times)

    def expect_screen(self, reference, before_each=None):
        """Screenshots until one equals the reference (the tap is painted at
        the next repaint), while the application runs."""
        path = os.path.join(FIXTURES, reference)
        if RENEW:
            if before_each is not None:
                before_each()
            self.renew(reference, path)
            return
        shot = None
        for attempt in range(40):
            if before_each is not None:
                before_each()
            shot = self.app.screenshot("%s-%d.png" % (reference[:-4], attempt))
            if sim.same_picture(shot, path, sim.DEVICE_PAGE_MASKS):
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
            # A double tap on a tab, and the next tap still counts.
            self.tap(name, times=2 if name == "device" else 1)
            self.expect_screen("device-%s.png" % name)
        # The two start-up Enter presses have gone and started no test.
        enter = "LDeviceView::ProcessIdle Sending Key: VKEY_RETURN"
        sim.wait_for(lambda: self.app.lines.count(enter) >= 2 or self.app.proc.poll() is not None, "the Enter presses")
        self.assertEqual(self.app.lines.count(enter), 2)
        self.assertFalse([line for line in self.app.lines if "TID_" in line])

        # The I/O page's run: the loop-back on "VestrelBoard (2)" and USB-B
        # on the simulated hub, which has a host cable in its upstream port.
        self.tap("device")
        self.tap("first page")
        self.tap("start")
        self.assertEqual(self.app.line_starting("Completed TID_MIDI_LOOPBACK:"), "Completed TID_MIDI_LOOPBACK: succeeded")
        self.assertEqual(self.app.line_starting("Completed TID_IO_USBB:"), "Completed TID_IO_USBB: succeeded")
        self.assertIn("Port #0 (upstream) status: USB3Connected ", self.app.lines)
        # A passed page moves on to the next; the operator goes back to it.
        self.expect_screen("io-after-run.png", before_each=lambda: self.tap("first page"))

        # The memory page's RAM test takes what the board has free, not the host.
        self.tap("system")
        self.tap("first page")
        self.tap("start")
        self.assertEqual(self.app.line_starting("Completed TID_RAM:"), "Completed TID_RAM: succeeded")
        final = self.app.line_starting("Final allocation: ")
        self.assertLessEqual(float(re.match(r"Final allocation: ([0-9]+)", final).group(1)), 256.0, final)
        self.assertEqual(self.app.line_starting("Completed TID_MEDIA_EMMC:"), "Completed TID_MEDIA_EMMC: succeeded")

        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        out = self.app.output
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
