#!/usr/bin/env python3
"""KD31TestApp-sim through its control FIFO: input takes effect in the order
it came, across the touch panel and the board's MIDI, however late the
message thread gets to a tap.

- A tap that opens a page followed at once, in the same FIFO write, by a
  board press: the press counts on the page the tap opened. On User
  interface > Encoder the Switches sub-tab is tapped and a foot switch
  pressed and let go; ten tries, each with its own switch.
- Encoder steps followed in the same write by a tap on the Pots tab: the
  Encoder page's monitor lists every step once, the Pots page's none; ten
  tries."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_moves_test as moves  # noqa: E402
import sim_app_test as sim  # noqa: E402
from press_and_tap_test import SwitchPages, switch_name  # noqa: E402

TRIES = 10
STEPS = 6


STEP_ROW = "B00301"  # the encoder turned one step clockwise


def pedal(value):
    """The end of a monitor's row of the expression pedal at value."""
    return "B011%02X" % value


class MonitorPages(SwitchPages):
    """The User interface pages with a MIDI monitor, each listing every
    message of the board while it shows (a mixin for moves.Operator
    cases)."""

    def go_to(self, name):
        """The sub-tab tapped, on once its page has the focus."""
        self.tap(self.tab("ui", name))
        sim.wait_for(lambda: (self.find(self.page("ui", name)) or {}).get("focus"),
                     "the page " + name, moves.STEP)

    def monitor_reports(self):
        """Each page's monitor as the state report gives it, by the page's name."""
        out = {}
        for monitor in self.state()["monitors"]:
            for name in ("switchTest", "encoderTest", "potTest"):
                if monitor["path"].startswith(self.page("ui", name) + "/"):
                    out[name] = monitor
        return out

    def monitors(self):
        """Each page's monitor: its rows, by the page's name."""
        return {name: [row for row in monitor["rows"] if row] for name, monitor in self.monitor_reports().items()}

    def listed(self, page, value, attempt):
        """Waits until the page's monitor lists the expression pedal at value
        last; its rows."""
        box = []
        sim.wait_for(lambda: box.append(self.monitors()[page]) or (box[-1] and box[-1][-1].endswith(pedal(value))),
                     "the pedal at %d listed last on %s (try %d)" % (value, page, attempt), moves.STEP)
        return box[-1]


class TapAndPressTest(MonitorPages, moves.Operator, sim.PageAppTest):
    PREFIX = "kz_tapandpress_"

    def test_presses_sent_at_once_after_a_tap_count_on_the_page_it_opened(self):
        switches_tab = self.centre(self.tab("ui", "switchTest"))
        switches_page = self.page("ui", "switchTest")
        names = [switch_name(note) for note in range(TRIES)]
        self.assertEqual({name: "Untested" for name in names}, self.results(names))
        for note in range(TRIES):
            self.go_to("encoderTest")
            self.app.send(*(sim.tap_lines(*switches_tab) + ["midi switch %d 1" % note, "midi switch %d 0" % note]))
            sim.wait_for(lambda: (self.find(switches_page) or {}).get("focus"),
                         "the switch test after try %d" % note, moves.STEP)
        seen = {}

        def all_passed():
            seen.update(self.results(names))
            return all(result == "Passed" for result in seen.values())
        try:
            sim.wait_for(all_passed, "every press to count", moves.STEP)
        except AssertionError:
            lost = sorted(name for name, result in seen.items() if result != "Passed")
            self.fail("%d of %d presses lost: %s" % (len(lost), TRIES, lost))

    def test_steps_sent_before_a_tap_are_listed_on_the_page_they_came_to(self):
        pots_tab = self.centre(self.tab("ui", "potTest"))
        failures = []
        for attempt in range(TRIES):
            # The pedal marks where each monitor's list stands: it lists
            # every message of the board, the pedal's too.
            start, end = 10 + 2 * attempt, 11 + 2 * attempt
            self.go_to("encoderTest")
            self.app.send("midi pot 17 %d" % start)
            self.listed("encoderTest", start, attempt)
            self.app.send("midi encoder 3 %d" % STEPS, *sim.tap_lines(*pots_tab))
            sim.wait_for(lambda: (self.find(self.page("ui", "potTest")) or {}).get("focus"),
                         "the pots page after try %d" % attempt, moves.STEP)
            self.app.send("midi pot 17 %d" % end)
            pots = self.listed("potTest", end, attempt)
            encoder = self.monitors()["encoderTest"]
            on_encoder = encoder[max(i for i, row in enumerate(encoder) if row.endswith(pedal(start))) + 1:]
            # What the pots monitor listed since the last try's end.
            ends = [i for i, row in enumerate(pots) if row.endswith(pedal(end - 2))]
            on_pots = pots[(ends[-1] + 1 if ends else 0):-1]
            if len(on_encoder) != STEPS or not all(row.endswith(STEP_ROW) for row in on_encoder):
                failures.append("try %d: the encoder monitor listed %s" % (attempt, on_encoder))
            if any(row.endswith(STEP_ROW) for row in on_pots):
                failures.append("try %d: the pots monitor listed %s" % (attempt, on_pots))
        self.assertEqual([], failures)


if __name__ == "__main__":
    unittest.main(verbosity=2)
