#!/usr/bin/env python3
"""The Versions page in KD31TestApp-sim. With a control board that stays on
the bus but answers nothing ("fault board silent"), or with the board's
device-software tool hanging ("fault tool Vestrel hang"), the station still
answers: FIFO "state" reports come back, taps that enter and leave the page
are handled, the fact that could not be read shows so (the panel's Failed
look), and "quit" ends the run, all within bounds that only catch a hang;
the figures are printed. The page shows the facts as in its reference
pictures, a healthy board's and the two faulty ones' (KZ_RENEW_REFERENCES=1
renews them)."""

import os
import shutil
import statistics
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402
from quit_during_work_test import DEVICE, REPORTS, Operator  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "application")
RENEW = os.environ.get("KZ_RENEW_REFERENCES") == "1"
PANEL = "versionInfoPanel/"
SYSTEM_TABS = DEVICE + "/tabControl/pageHolder/system/tabControl/buttonHolder/"
# Generous under the sanitizers on a loaded machine: they catch a station
# that hangs in the board's inquiry or a board command (a report once took
# 17 s, a quit 33 s; with a hanging tool neither came at all).
STATE_SECONDS = 10.0
QUIT_SECONDS = 30.0
# Reports asked for in a row while the page shows: several seconds' worth,
# across what used to be many refreshes.
ROUND_TRIPS = 8
# Entries and exits of the page sent at once, as a hurried operator taps.
PAGE_MOVES = 10
# The panel's test labels show the Failed look as look 1.
FAILED_LOOK = 1


class VersionsPageTest(sim.PageAppTest):
    PREFIX = "kz_versions_"

    def show_versions(self, op):
        op.open("system", "versionTest")

    def panel_label(self, op, name):
        return op.find(PANEL + name) or {}

    def wait_fact(self, op, name, text, failed):
        """Until the panel shows text for the fact, in the Failed look or
        not; the page's own label shows the same text."""
        def shown():
            panel = self.panel_label(op, name)
            page = op.find("versionTest/" + name) or {}
            return (text in panel.get("text", "") and (panel.get("look") == FAILED_LOOK) == failed
                    and text in page.get("text", ""))
        sim.wait_for(shown, "%r on both halves' %s" % (text, name), 60)

    def round_trips(self, op):
        """State reports one after the other: every one within the bound.
        Their times."""
        seconds = []
        for _ in range(ROUND_TRIPS):
            began = time.monotonic()
            op.state()
            seconds.append(time.monotonic() - began)
            self.assertLess(seconds[-1], STATE_SECONDS, "a state report took %.1f s" % seconds[-1])
        return seconds

    def enter_and_leave(self, op):
        """Taps into the page and out of it (to the clock page) PAGE_MOVES
        times, all sent at once: the time until every tap was handled."""
        rects = [op.wait_control(SYSTEM_TABS + name)["rect"] for name in ("versionTest", "rtcTest")]
        lines = []
        for _ in range(PAGE_MOVES):
            for x, y, w, h in rects:
                lines += sim.tap_lines(x + w / 2, y + h / 2)
        began = time.monotonic()
        self.app.send(*lines)
        while True:
            report = op.report("controls")
            taken = report["input"]["taken"] >= report["input"]["queued"]
            seconds = time.monotonic() - began
            self.assertLess(seconds, STATE_SECONDS, "the taps were handled %.1f s late" % seconds)
            if taken:
                return seconds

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

    def say(self, what, trips, moves, quit_seconds):
        print("%s: state round trips median %.3f s, slowest %.3f s; %d page entries and exits handled "
              "%.2f s after they were sent; quit took %.2f s"
              % (what, statistics.median(trips), max(trips), PAGE_MOVES, moves, quit_seconds),
              file=sys.stderr, flush=True)

    def answers_under(self, op, fault, hung_calls=0):
        """With the fault in force and the page shown (and, when asked, once
        the board holds that many calls of a hung tool): the state round
        trips and the page moves, the page shown again after them."""
        self.app.send(fault)
        self.show_versions(op)
        sim.wait_for(lambda: op.state()["board"]["hungCalls"] >= hung_calls, "the tool to be asked", 60)
        figures = self.round_trips(op), self.enter_and_leave(op)
        self.show_versions(op)
        return figures

    def test_a_silent_board_never_holds_up_the_station(self):
        op = Operator(self.app)
        trips, moves = self.answers_under(op, "fault board silent")
        # The fact the board did not give shows as not read.
        self.wait_fact(op, "hardwareRevisionVersionLabel", "N/A", failed=True)
        self.wait_fact(op, "deviceSoftwareVersionLabel", "4.2.1", failed=False)
        self.expect_screen("versions-page-silent-board.png")
        self.say("silent board", trips, moves, self.quit_within_bound())

    def test_a_hanging_tool_never_holds_up_the_station(self):
        op = Operator(self.app)
        trips, moves = self.answers_under(op, "fault tool Vestrel hang", hung_calls=1)
        # Past its deadline the command is ended and its fact is not read.
        self.wait_fact(op, "deviceSoftwareVersionLabel", "UNKNOWN", failed=True)
        self.wait_fact(op, "linuxKernelVersionLabel", "5.10.160-px04", failed=False)
        self.expect_screen("versions-page-hanging-tool.png")
        # Left, no call of the tool stays held (each one ends with its pass
        # or at its deadline, as a killed process); shown again, a new pass
        # waits for the tool, and the quit ends it.
        op.tap(SYSTEM_TABS + "rtcTest")
        sim.wait_for(lambda: op.state()["board"]["hungCalls"] == 0, "the calls of the tool to end", 60)
        self.show_versions(op)
        sim.wait_for(lambda: op.state()["board"]["hungCalls"] == 1, "the tool to be asked again", 60)
        self.say("hanging tool", trips, moves, self.quit_within_bound())

    def test_a_healthy_board_shows_its_facts(self):
        op = Operator(self.app)
        # Silent or hanging, then answering again: the lines work both ways.
        self.app.send("fault board silent", "fault board ok", "fault tool Vestrel hang", "fault tool Vestrel ok")
        self.assertEqual([], op.state()["board"]["hangingTools"])
        self.show_versions(op)
        self.wait_fact(op, "hardwareRevisionVersionLabel", ": 4", failed=False)
        self.wait_fact(op, "deviceSoftwareVersionLabel", "4.2.1", failed=False)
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
