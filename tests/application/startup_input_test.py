#!/usr/bin/env python3
"""KD31TestApp-sim through its control FIFO: the device page's two start-up
Enter presses lose no input. Board presses and taps sent as soon as the log
shows a start-up key, and 20, 50 and 100 ms after the second, are every one
taken: the pressed switches pass, the tapped page shows selected and in use.
A press and a tap in one write at the second key both count."""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_moves_test as moves  # noqa: E402
import sim_app_test as sim  # noqa: E402
from press_and_tap_test import TRIES, press_and_tap, switch_name  # noqa: E402

# The upright 1280 x 800 screen's spots of the diagnostic page's tab and of
# its routing tab, known before those pages first show.
DIAGNOSTIC_TAB = (665, 30)
ROUTING_TAB = (300, 85)
# The user-interface page's Encoder sub-tab.
ENCODER_TAB = (300, 85)


class StartupInputTest(moves.Operator, sim.PageAppTest):
    PREFIX = "kz_startup_"

    def setUp(self):
        # The application is started, not waited for: the input goes in at
        # the start-up keys.
        self.tmp = tempfile.mkdtemp(prefix=self.PREFIX, dir=sim.BUILD)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.start()

    def start(self):
        self.app = sim.SimApp(os.path.join(self.tmp, "run-%d" % len(sim.STARTED)), home=self.home)

    def at_key(self, count):
        """Returns as soon as the log shows the start-up key of that count."""
        end = time.monotonic() + sim.TIMEOUT
        while self.app.output_so_far().count(sim.STARTUP_KEY) < count:
            self.app.assert_running()
            self.assertLess(time.monotonic(), end, "start-up key %d" % count)
            time.sleep(0.001)

    def listening_after_first_key(self):
        """Returns as soon as the first key has taken the operator into the
        switch test: its labels listen."""
        def listening():
            text = self.app.output_so_far()
            first = text.find(sim.STARTUP_KEY)
            return first >= 0 and text.find(sim.SWITCHES_LISTEN, first) >= 0
        sim.wait_for(lambda: listening() or self.app.proc.poll() is not None, "the switch test to listen")
        self.app.assert_running()

    @staticmethod
    def press(switch):
        return ["midi switch %d 1" % switch, "midi switch %d 0" % switch]

    def test_board_presses_at_the_start_up_keys_all_count(self):
        """Foot switches 1 to 5 (board notes 0 to 4): one pressed as the first
        key has opened the switch test, four at 0, 20, 50 and 100 ms after the
        second. (A press that reaches the application before the page listens
        does not count: the log shows the key just before it is handled.)"""
        self.listening_after_first_key()
        self.app.send(*self.press(0))
        self.at_key(2)
        self.app.send(*(self.press(1) + ["wait 20"] + self.press(2) + ["wait 30"] + self.press(3) + ["wait 50"]
                        + self.press(4)))
        names = ["footSwitch%02d" % n for n in range(1, 6)]
        results = {}

        def all_passed():
            results.update({name: self.result(name) for name in names})
            return all(result == "Passed" for result in results.values())
        try:
            sim.wait_for(all_passed, "every press to count", moves.STEP)
        except AssertionError:
            self.fail("presses lost: %s" % {name: r for name, r in results.items() if r != "Passed"})

    def test_a_press_and_a_tap_in_one_write_after_the_start_up_keys_both_count(self):
        """Ten starts: at the second start-up key a foot switch is pressed and
        let go and the Encoder sub-tab tapped in the same FIFO write. The
        press came while the switch test listened, so it counts though the
        tap leaves the page before the message thread gets to it."""
        lost = []
        for attempt in range(TRIES):
            with self.subTest(attempt=attempt):
                if attempt > 0:
                    self.start()
                self.at_key(2)
                note = attempt % 12
                self.app.send(*press_and_tap(note, ENCODER_TAB))
                name = switch_name(note)
                encoder = self.page("ui", "encoderTest")
                sim.wait_for(lambda: (self.find(encoder) or {}).get("focus"), "the encoder test", moves.STEP)
                try:
                    sim.wait_for(lambda: self.result(name) == "Passed", name + " to pass", moves.STEP)
                except AssertionError:
                    lost.append((attempt, name, self.result(name)))
                status, _ = self.app.quit_and_wait()
                self.assertEqual(status, 0, self.app.output)
        self.assertEqual([], lost, "%d of %d presses lost" % (len(lost), TRIES))

    def test_taps_at_the_start_up_keys_are_taken(self):
        """The diagnostic tab and its routing tab tapped at a start-up key or
        a little after the second: the routing page shows, selected, in use."""
        routing = self.page("diagnostic", "audioRoutingTest")
        # (the key, ms after it)
        cases = ((1, 0), (2, 0), (2, 20), (2, 50), (2, 100))
        for index, (key, after) in enumerate(cases):
            with self.subTest(key=key, after=after):
                if index > 0:
                    self.start()
                self.at_key(key)
                self.app.send(*((["wait %d" % after] if after else []) + sim.tap_lines(*DIAGNOSTIC_TAB)
                                + sim.tap_lines(*ROUTING_TAB)))
                shown = []

                def routing_in_use():
                    controls = self.controls()
                    page = self.find(routing, controls)
                    tabs = [self.find(t, controls) for t in (self.top_tab("diagnostic"),
                                                              self.tab("diagnostic", "audioRoutingTest"))]
                    shown[:] = [page, tabs]
                    return page and page["enabled"] and page["focus"] and all(t and t["look"] >= 4 for t in tabs)
                try:
                    sim.wait_for(routing_in_use, "the routing page", moves.STEP)
                except AssertionError:
                    self.fail("the taps were not taken: page %s, tabs %s" % tuple(shown))
                # The start-up keys are both gone, and the page stays.
                self.at_key(2)
                self.assertTrue(routing_in_use(), "the routing page after the start-up keys")
                status, _ = self.app.quit_and_wait()
                self.assertEqual(status, 0, self.app.output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
