#!/usr/bin/env python3
"""The routing page of KD31TestApp-sim with the real resources: the page as the
operator sees it (compared with its reference pictures), a touched cell
routing the generator while the page streams, and the USB port's switch-over
around the streams in the log."""

import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "registrations"))
sys.path.insert(0, os.path.join(HERE, "..", "application"))
import sim_app_test as sim  # noqa: E402
from device_page_test import LoggedApp  # noqa: E402

FIXTURES = os.path.join(HERE, "..", "fixtures", "routingviews")
# Updated reference pictures go here instead of failing (KZ_RENEW_REFERENCES=1).
RENEW = os.environ.get("KZ_RENEW_REFERENCES") == "1"

# Points of the upright 1280 x 800 screen: the diagnostics page's tab, its
# routing tab, the system page's tab and the matrix cell of row 0, column 4
# (the generator to the card's output 5).
SPOTS = {"diagnostics": (665, 30), "routing": (300, 85), "system": (475, 30), "cell 0 4": (780, 315)}


class RoutingPageAppTest(sim.PageAppTest):
    PREFIX = "kz_routingpage_"

    def start_app(self, run_dir, home):
        return LoggedApp(run_dir, home=home)

    def tap(self, name):
        self.tap_at(*SPOTS[name])

    def expect_screen(self, reference):
        """Screenshots until one equals the reference (a tap is painted at the
        next repaint); with RENEW, the screen once three shots agree."""
        path = os.path.join(FIXTURES, reference)
        shots = []
        for attempt in range(40):
            shot = self.app.screenshot("%s-%d.png" % (reference[:-4], attempt))
            with open(shot, "rb") as f:
                shots.append(f.read())
            if RENEW:
                if len(shots) >= 3 and shots[-1] == shots[-2] == shots[-3]:
                    os.makedirs(FIXTURES, exist_ok=True)
                    shutil.copyfile(shot, path)
                    return
                continue
            with open(path, "rb") as f:
                if shots[-1] == f.read():
                    return
        self.fail("the screen differs from tests/fixtures/routingviews/" + reference + " (last shot " + shot + ")")

    def index_of(self, text, start=0):
        """The first log line from start on that contains text, once there is one."""
        def found():
            return next((i for i, line in enumerate(list(self.app.lines)) if i >= start and text in line), None)
        sim.wait_for(lambda: found() is not None or self.app.proc.poll() is not None, text)
        self.app.assert_running()
        return found()

    def test_the_page_switches_the_port_over_and_streams_the_touched_route(self):
        # The taps go as the second start-up Enter does, which takes nothing from them.
        enter = "LDeviceView::ProcessIdle Sending Key: VKEY_RETURN"
        sim.wait_for(lambda: self.app.lines.count(enter) >= 2 or self.app.proc.poll() is not None, "the Enter presses")
        self.tap("diagnostics")
        self.tap("routing")
        self.expect_screen("routing-page.png")
        # The selected page takes the focus and streams, after the switch-over.
        mux = self.index_of("Setting USB mux state to external")
        gadget = self.index_of("Enabling UAC2 gadget", mux)
        streaming = self.index_of("Device: UAC2_Gadget, UAC2 PCM; Direct hardware device without any conversions",
                                  gadget)

        # A touched cell routes the generator to the card's output 5.
        self.tap("cell 0 4")
        routed = self.index_of(" 0 0 0 0 1 0 0 0", streaming)
        self.expect_screen("routing-page-routed.png")

        # Leaving the page: the streams stop, then the gadget goes, then the port.
        self.tap("system")
        stopped = self.index_of("UAC2_Gadget, UAC2 PCM; Direct hardware device without any conversions: "
                                "Stopping audio streaming", routed)
        removed = self.index_of("Disabling UAC2 gadget", routed)
        internal = self.index_of("Setting USB mux state to internal", routed)
        self.assertLess(stopped, removed)
        self.assertLess(removed, internal)

        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        self.assertNotIn("Runtime Error", self.app.output)
        self.assertNotIn("Null Pointer", self.app.output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
