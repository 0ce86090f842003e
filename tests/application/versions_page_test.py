#!/usr/bin/env python3
"""The Versions page in KD31TestApp-sim. With a control board that stays on
the bus but answers nothing ("fault board silent"), or with the board's
device-software tool hanging ("fault tool Vestrel hang"), the station still
answers: FIFO "state" reports come back, taps that enter and leave the page
are handled, the fact that could not be read shows so (the panel's Failed
look), and "quit" ends the run, all within bounds that only catch a hang;
the figures are printed. A fact being read says so on both halves (never a
bare format, never an earlier reading), until it is read or fails; a hung
tool holds up its own fact only, and Pass is not there (a tap where it
shows passes nothing) until every fact is read or has failed. The page
shows the facts as in its reference pictures, a healthy board's, the two
faulty ones' and one being read (KZ_RENEW_REFERENCES=1 renews them)."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402
from quit_during_work_test import DEVICE, STEP, Operator  # noqa: E402
from station_checks import StationChecks  # noqa: E402

PANEL = "versionInfoPanel/"
SYSTEM_TABS = DEVICE + "/tabControl/pageHolder/system/tabControl/buttonHolder/"
# The panel's test labels show the Failed look as look 1, the Testing look
# (a fact being read) as look 3.
FAILED_LOOK = 1
TESTING_LOOK = 3
READING = "reading..."
RESET = DEVICE + "/resetButton"
PRESSED = "LTestAppDeviceView::OnResetButtonPressed"
SOFTWARE = "/usr/Vestrel/Vestrel -v"
PASS = "versionTest/manualVerificationTest/passButton"
# A version probe's deadline. The read of the page shown now takes that
# long for a hung tool, never another read's besides: Pass shows within it
# of the last Reset, with room for a loaded machine to handle the press and
# answer the reports, and well short of two.
DEADLINE = 5.0
PASS_BOUND = DEADLINE + 3.0


class VersionsPageTest(StationChecks, sim.PageAppTest):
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

    def enter_and_leave(self, op):
        """Taps into the page and out of it (to the clock page), all sent at
        once: the time until every tap was handled."""
        return self.taps_handled(op, [SYSTEM_TABS + name for name in ("versionTest", "rtcTest")])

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
        self.say("silent board", trips, self.quit_within_bound(), moves)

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
        self.say("hanging tool", trips, self.quit_within_bound(), moves)

    def version_labels(self, op, formats):
        """The version labels of both halves that show, by their path below
        the page ("versionInfoPanel/..." for the panel's); any that shows a
        bare format goes into formats."""
        found = {}
        for control in op.controls():
            path = control["path"]
            if "/versionTest/" in path and path.endswith("Label"):
                found[path.split("/versionTest/")[-1]] = control
                if "%s" in control["text"]:
                    formats.append("%s: %r" % (path, control["text"]))
        return found

    def being_read(self, labels, name):
        page, panel = labels.get(name, {}), labels.get(PANEL + name, {})
        return (page.get("text", "").endswith(": " + READING) and panel.get("text", "").endswith(": " + READING)
                and panel.get("look") == TESTING_LOOK)

    def until_being_read(self, op, names, formats):
        """Until the facts named show as being read on both halves; the page
        is shown again whenever their reading is over before a report saw it
        (a loaded machine)."""
        for _ in range(10):
            labels = self.version_labels(op, formats)
            if all(self.being_read(labels, name) for name in names):
                return
            op.tap(SYSTEM_TABS + "rtcTest")
            self.show_versions(op)
        self.fail("%s never shown as being read: %r" % (names, {path: c["text"] for path, c in labels.items()}))

    def test_a_fact_being_read_shows_so_never_a_format_or_an_earlier_reading(self):
        op = Operator(self.app)
        formats = []
        self.app.send("fault tool Vestrel hang")
        self.show_versions(op)
        # The device software's fact waits for its tool; every other fact
        # is read meanwhile.
        self.until_being_read(op, ("deviceSoftwareVersionLabel",), formats)
        self.wait_fact(op, "socVariantLabel", ": W", failed=False)
        self.wait_fact(op, "linuxKernelVersionLabel", "5.10.160-px04", failed=False)
        self.wait_fact(op, "testAppVersionLabel", "1.0.23", failed=False)

        def again():
            if not self.being_read(self.version_labels(op, formats), "deviceSoftwareVersionLabel"):
                op.tap(SYSTEM_TABS + "rtcTest")
                self.show_versions(op)
        self.expect_screen("versions-page-reading.png", again=again)
        self.wait_fact(op, "deviceSoftwareVersionLabel", "UNKNOWN", failed=True)
        self.wait_fact(op, "linuxKernelVersionLabel", "5.10.160-px04", failed=False)

        # Shown again, the software's earlier reading is not shown as current
        # while its tool holds it.
        op.tap(SYSTEM_TABS + "rtcTest")
        self.show_versions(op)
        self.until_being_read(op, ("deviceSoftwareVersionLabel",), formats)
        self.wait_fact(op, "deviceSoftwareVersionLabel", "UNKNOWN", failed=True)
        self.version_labels(op, formats)
        self.assertEqual([], formats, "labels showed their bare format")
        self.quit_within_bound()

    def test_pass_takes_no_tap_until_every_fact_is_read_or_has_failed(self):
        op = Operator(self.app)
        # Where Pass shows, from a pass that read every fact.
        self.show_versions(op)
        self.pass_rect = op.wait_control("versionTest/manualVerificationTest/passButton")["rect"]
        # A tab button's look is its state (its page's result, +4 drawn
        # selected) times 7 plus the pointer's and the focus's offset: with
        # the clock page shown, the page's tab tells its result.
        clock = "system/tabControl/pageHolder/rtcTest"

        def result():
            op.tap(SYSTEM_TABS + "rtcTest")
            op.wait_control(clock, usable=False)
            return op.find(SYSTEM_TABS + "versionTest")["look"] // 7
        self.app.send("fault tool Vestrel hang")
        pass_button = "versionTest/manualVerificationTest/passButton"
        # The tool's deadline (5 s) may pass before a loaded machine has
        # handled the taps: a try counts only when the tool still held the
        # call through them.
        for _ in range(10):
            before = result()
            sim.wait_for(lambda: op.state()["board"]["hungCalls"] == 0, "no call of the tool held", STEP)
            self.show_versions(op)
            # While the tool holds the software's fact, Pass is not there.
            controls = op.controls()
            labels = {c["path"].split("/versionTest/")[-1]: c for c in controls if "/versionTest/" in c["path"]}
            if not self.being_read(labels, "deviceSoftwareVersionLabel"):
                continue
            self.assertFalse([c for c in controls if c["path"].endswith("/" + pass_button)], "Pass shown while reading")
            # A tap where Pass shows when offered, then one on the clock
            # page's tab: input is handled in order, so once the clock page
            # shows, the first tap was handled, and taken by Pass it would
            # have passed the page.
            x, y, w, h = self.pass_rect
            mark = op.log_mark()
            op.touch_at(x + w / 2, y + h / 2)
            after = result()
            # Leaving the page ends its call: ended there, not at its
            # deadline, the call held on through the tap.
            ends = ("Command cancelled: " + SOFTWARE, "deadline of 5000 ms: " + SOFTWARE)
            sim.wait_for(lambda: any(end in self.app.output_so_far()[mark:] for end in ends), "the call's end", STEP)
            if ends[1] not in self.app.output_so_far()[mark:]:
                self.assertEqual(before, after, "the page took Pass while reading")
                break
        else:
            self.fail("the software version was never seen being read through the taps")
        # Its tool's deadline over, the fact fails and Pass is offered.
        self.show_versions(op)
        self.wait_fact(op, "deviceSoftwareVersionLabel", "UNKNOWN", failed=True)
        op.wait_control(pass_button)
        self.quit_within_bound()

    def test_pass_shows_within_one_deadline_of_the_last_reset(self):
        op = Operator(self.app)
        self.app.send("fault tool Vestrel hang")
        self.show_versions(op)
        x, y, w, h = op.wait_control(RESET)["rect"]
        figures = []
        for resets in (1, 3):
            sim.wait_for(lambda: op.state()["board"]["hungCalls"] == 1, "the tool to be asked", STEP)
            first = op.log_mark()
            for _ in range(resets):
                press = op.log_mark()
                op.touch_at(x + w / 2, y + h / 2)
                op.wait_log(press, PRESSED)
                handled = time.monotonic()
                op.wait_log(press, "Starting command: " + SOFTWARE)
                # The new pass's call starts at once, not at the deadline of
                # the ended one's.
                after = self.app.output_so_far()[press:]
                after = after[after.index(PRESSED):after.index("Starting command: " + SOFTWARE)]
                self.assertNotIn("deadline of 5000 ms: " + SOFTWARE, after)

            def offered():
                controls = op.controls()
                found = [c for c in controls if c["path"].endswith("/versionTest/deviceSoftwareVersionLabel")]
                return (any(c["path"].endswith("/" + PASS) for c in controls)
                        and found and "UNKNOWN" in found[0]["text"])
            sim.wait_for(offered, "Pass and the software's fact as not read", STEP)
            seconds = time.monotonic() - handled
            figures.append(seconds)
            self.assertLess(seconds, PASS_BOUND, "Pass %.1f s after the last of %d Resets" % (seconds, resets))
            # Each Reset ended the call under way; the last pass's call alone
            # met its deadline.
            since = self.app.output_so_far()[first:]
            self.assertEqual(resets, since.count("Command cancelled: " + SOFTWARE), since[-3000:])
            self.assertEqual(1, since.count("deadline of 5000 ms: " + SOFTWARE), since[-3000:])
            # Left and shown again, the page reads again: its call holds.
            op.tap(SYSTEM_TABS + "rtcTest")
            self.show_versions(op)
        print("Pass %.1f s after one Reset, %.1f s after the last of three" % tuple(figures),
              file=sys.stderr, flush=True)
        self.quit_within_bound()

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
