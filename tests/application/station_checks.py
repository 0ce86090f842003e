#!/usr/bin/env python3
"""What the application tests ask of a station that is busy with a board
command or the board itself: its FIFO reports answer, its taps are handled,
"quit" ends it, each within a bound that only catches a hang (the measured
figures are printed), and its screen shows what a reference picture shows.
A mixin for sim.PageAppTest cases (self.app is the application)."""

import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402
from quit_during_work_test import REPORTS  # noqa: E402

RENEW = os.environ.get("KZ_RENEW_REFERENCES") == "1"
# Generous under the sanitizers on a loaded machine: they catch a station
# that hangs in the board's inquiry or a board command (a report once took
# 17 s, a quit 33 s; with a hanging tool neither came at all).
STATE_SECONDS = 10.0
QUIT_SECONDS = 30.0
# Reports asked for in a row while the station is busy: several seconds'
# worth.
ROUND_TRIPS = 8
# Moves between pages sent at once, as a hurried operator taps.
PAGE_MOVES = 10


class StationChecks:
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

    def taps_handled(self, op, tabs):
        """Taps on the tabs (control paths) in turn, PAGE_MOVES rounds, all
        sent at once: the time until every tap was handled."""
        rects = [op.wait_control(tab)["rect"] for tab in tabs]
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

    def quit_within_bound(self, reports=REPORTS):
        """Quits: status 0 within the bound and none of the reports in the
        output. The seconds it took."""
        self.app.send("quit")
        began = time.monotonic()
        try:
            status = self.app.wait(QUIT_SECONDS)
        except Exception:
            self.fail("still running %.0f s after quit" % QUIT_SECONDS)
        seconds = time.monotonic() - began
        out = self.app.output
        self.assertEqual(status, 0, out[-3000:])
        for report in reports:
            self.assertNotIn(report, out)
        return seconds

    def say(self, what, trips, quit_seconds, moves=None):
        taps = "" if moves is None else "; %d page moves handled %.2f s after they were sent" % (PAGE_MOVES, moves)
        print("%s: state round trips median %.3f s, slowest %.3f s%s; quit took %.2f s"
              % (what, statistics.median(trips), max(trips), taps, quit_seconds), file=sys.stderr, flush=True)

    def expect_screen(self, reference, masks=(), again=None):
        """Screenshots until one equals tests/fixtures/application/REFERENCE
        outside the masks; again, when given, runs before each further shot
        (to bring back a state that passes). Renewing, until three shots in
        a row agree."""
        path = os.path.join(sim.FIXTURES, reference)
        shots, agreeing = [], 0
        for attempt in range(40):
            if attempt > 0 and again is not None:
                again()
            shots.append(self.app.screenshot("%s-%d.png" % (reference[:-4], attempt)))
            if RENEW:
                agreeing = agreeing + 1 if len(shots) > 1 and sim.same_picture(shots[-1], shots[-2], masks) else 0
                if agreeing >= 2:
                    shutil.copyfile(shots[-1], path)
                    return
                continue
            if sim.same_picture(shots[-1], path, masks):
                return
        last = shots[-1]
        self.fail("the screen differs from tests/fixtures/application/%s (last shot %s)" % (reference, last))
