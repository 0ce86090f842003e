#!/usr/bin/env python3
"""The Versions page in KD31TestApp-sim. With a control board that stays on
the bus but answers nothing ("fault board silent"), the station still
answers: FIFO "state" reports come back and "quit" ends the run within
bounds that only catch a hang. With a healthy board the page shows the
board's facts as in its reference picture (KZ_RENEW_REFERENCES=1 renews it)."""

import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402
from quit_during_work_test import REPORTS, Operator  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "application")
RENEW = os.environ.get("KZ_RENEW_REFERENCES") == "1"
PANEL = "versionInfoPanel/"
# Generous under the sanitizers on a loaded machine: they catch a station
# that hangs in the board's inquiry (a report once took 17 s, a quit 33 s).
STATE_SECONDS = 10.0
QUIT_SECONDS = 30.0
# Reports asked for in a row while the page shows: several seconds' worth,
# across what used to be many refreshes.
ROUND_TRIPS = 8


class VersionsPageTest(sim.PageAppTest):
    PREFIX = "kz_versions_"

    def show_versions(self, op):
        op.open("system", "versionTest")

    def panel_text(self, op, name):
        found = op.find(PANEL + name)
        return found.get("text", "") if found else ""

    def wait_panel_text(self, op, name, text):
        sim.wait_for(lambda: text in self.panel_text(op, name), "%r on the panel's %s" % (text, name), 60)

    def quit_within_bound(self):
        self.app.send("quit")
        began = time.monotonic()
        try:
            status = self.app.wait(QUIT_SECONDS)
        except Exception:
            self.fail("still running %.0f s after quit" % QUIT_SECONDS)
        out = self.app.output
        self.assertEqual(status, 0, out[-3000:])
        for report in REPORTS:
            self.assertNotIn(report, out)
        return time.monotonic() - began

    def test_a_silent_board_never_holds_up_the_station(self):
        op = Operator(self.app)
        self.app.send("fault board silent")
        self.show_versions(op)
        slowest = 0.0
        for _ in range(ROUND_TRIPS):
            began = time.monotonic()
            op.state()
            slowest = max(slowest, time.monotonic() - began)
            self.assertLess(slowest, STATE_SECONDS, "a state report took %.1f s" % slowest)
        # The fact the board did not give shows as not read.
        self.wait_panel_text(op, "hardwareRevisionVersionLabel", "N/A")
        seconds = self.quit_within_bound()
        print("slowest report %.2f s; quit took %.1f s" % (slowest, seconds), file=sys.stderr, flush=True)

    def test_a_healthy_board_shows_its_facts(self):
        op = Operator(self.app)
        # Silent, then answering again: the line works both ways.
        self.app.send("fault board silent", "fault board ok")
        self.show_versions(op)
        self.wait_panel_text(op, "hardwareRevisionVersionLabel", ": 4")
        self.expect_screen("versions-page.png")
        self.quit_within_bound()

    def expect_screen(self, reference):
        """Screenshots until one equals the reference; renewing, until three
        in a row agree."""
        path = os.path.join(FIXTURES, reference)
        seen, last = [], None
        for attempt in range(40):
            last = self.app.screenshot("%s-%d.png" % (reference[:-4], attempt))
            with open(last, "rb") as f:
                data = f.read()
            if RENEW:
                seen.append(data)
                if len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3]:
                    shutil.copyfile(last, path)
                    return
                continue
            with open(path, "rb") as f:
                if data == f.read():
                    return
        self.fail("the screen differs from tests/fixtures/application/%s (last shot %s)" % (reference, last))


if __name__ == "__main__":
    unittest.main(verbosity=2)
