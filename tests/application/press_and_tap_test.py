#!/usr/bin/env python3
"""KD31TestApp-sim through its control FIFO: a board press followed at once
by a tap is not lost. On the settled switch test page a foot switch is
pressed and let go and, in the same FIFO write, the Encoder sub-tab is
tapped: the press came while the page listened, so it counts, whatever the
tap does before the message thread gets to the press. Ten tries, each with
its own switch; every one must pass."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_moves_test as moves  # noqa: E402
import sim_app_test as sim  # noqa: E402

TRIES = 10


def switch_name(note):
    """The label of the foot switch the board sends as note (0 to 11)."""
    return "footSwitch%02d" % (note + 1)


def press_and_tap(note, at):
    """One FIFO write's lines: the switch pressed and let go, then a tap."""
    return ["midi switch %d 1" % note, "midi switch %d 0" % note] + sim.tap_lines(*at)


class SwitchPages:
    """What the switch and encoder pages' tests ask of the station (a mixin
    for moves.Operator cases)."""

    def centre(self, suffix):
        x, y, w, h = self.wait_control(suffix)["rect"]
        return x + w / 2, y + h / 2

    def results(self, names):
        modules = self.state()["modules"]
        return {name: next((m["result"] for m in modules if m["path"].endswith("/" + name)), None) for name in names}


class PressAndTapTest(SwitchPages, moves.Operator, sim.PageAppTest):
    PREFIX = "kz_pressandtap_"

    def test_presses_sent_with_a_tap_on_the_settled_switch_page_all_count(self):
        encoder_tab = self.centre(self.tab("ui", "encoderTest"))
        encoder_page = self.page("ui", "encoderTest")
        for note in range(TRIES):
            listening = self.app.output_so_far().count(sim.SWITCHES_LISTEN)
            if note > 0:
                # Back to the switch test, and on once it listens again.
                self.tap(self.tab("ui", "switchTest"))
                sim.wait_for(lambda: self.app.output_so_far().count(sim.SWITCHES_LISTEN) > listening,
                             "the switch test to listen again (try %d)" % note, moves.STEP)
            self.app.send(*press_and_tap(note, encoder_tab))
            # The tap took the operator to the encoder test.
            sim.wait_for(lambda: (self.find(encoder_page) or {}).get("focus"),
                         "the encoder test after try %d" % note, moves.STEP)
        names = [switch_name(note) for note in range(TRIES)]
        seen = {}

        def all_passed():
            seen.update(self.results(names))
            return all(result == "Passed" for result in seen.values())
        try:
            sim.wait_for(all_passed, "every press to count", moves.STEP)
        except AssertionError:
            lost = sorted(name for name, result in seen.items() if result != "Passed")
            self.fail("%d of %d presses lost: %s" % (len(lost), TRIES, lost))


if __name__ == "__main__":
    unittest.main(verbosity=2)
