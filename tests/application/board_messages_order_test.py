#!/usr/bin/env python3
"""KD31TestApp-sim through its control FIFO: the order of input and the
board's messages is kept for the pages' listening only, and a box has a
rule of its own.

- A threaded test's own MIDI never waits for input: the I/O page's MIDI
  loop-back sends its 256 messages while the message thread is held busy
  with a finger on the glass, and gets all 256 back in its second.
- A loop-back fault holds for every run after its line: one "fault
  loopback drop 7", then two runs of the I/O page, each loses its message 7
  (counted from the run's first) and fails; after "fault loopback ok" a run
  gets all 256 back.
- A board message that comes while a box shows counts on no page: not on
  the page under the box (the "Power off failed" box over the Encoder page,
  whose monitor lists every board message), nor on the page the tap that
  opened the box shows once it closes (the phantom power wait box on the
  way to the User interface group); the log says so. What comes after the
  box counts on the page shown."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_moves_test as moves  # noqa: E402
import sim_app_test as sim  # noqa: E402
from press_and_tap_test import switch_name  # noqa: E402
from station_checks import StationChecks  # noqa: E402

STEP = moves.STEP
NO_PAGE = "came while a box showed: no page counts it"
LOOPBACK_SENT = "Sending out MIDI data"
LOOPBACK_DONE = "Completed TID_MIDI_LOOPBACK"
USB_B_DONE = "Completed TID_IO_USBB"
# The power key (Linux input code), and the line that shows its box failed.
POWER_KEY = 116
POWER_OFF_FAILED = "Power off failed"


def pedal(value):
    """The end of a monitor's row of the expression pedal at value."""
    return "B011%02X" % value


class BoardMessagesOrderTest(StationChecks, moves.Operator, sim.PageAppTest):
    PREFIX = "kz_boardorder_"

    def log_since(self, mark):
        return self.app.output_so_far()[mark:]

    def wait_log(self, mark, text, timeout=STEP):
        sim.wait_for(lambda: text in self.log_since(mark) or self.app.proc.poll() is not None, repr(text), timeout)
        self.app.assert_running()

    def encoder_rows(self):
        for monitor in self.state()["monitors"]:
            if monitor["path"].startswith(self.page("ui", "encoderTest") + "/"):
                return [row for row in monitor["rows"] if row]
        self.fail("no monitor on the Encoder page")

    def listed_last(self, value):
        """Waits until the Encoder page's monitor lists the pedal at value
        last; its rows."""
        box = []
        sim.wait_for(lambda: box.append(self.encoder_rows()) or (box[-1] and box[-1][-1].endswith(pedal(value))),
                     "the pedal at %d listed last" % value, STEP)
        return box[-1]

    def go_to_encoder(self):
        self.tap(self.top_tab("ui"))
        self.tap(self.tab("ui", "encoderTest"))
        sim.wait_for(lambda: (self.find(self.page("ui", "encoderTest")) or {}).get("focus"), "the Encoder page", STEP)

    def test_a_tests_own_midi_is_not_held_for_input(self):
        io = self.page("device", "ioTest")
        self.tap(self.top_tab("device"))
        self.tap(self.tab("device", "ioTest"))
        mark = len(self.app.output_so_far())
        self.tap(io + "/startTestButton")
        self.wait_log(mark, LOOPBACK_SENT)
        # The messages go out one a millisecond: the message thread is held
        # with a finger on the glass while they come back.
        self.app.send("busy 1600", "touch down 5 0.5 0.03")
        self.wait_log(mark, "Captured message count:")
        self.app.send("touch up 5")
        log = self.log_since(mark)
        captured = log[log.index("Captured message count:"):].split("\n", 1)[0]
        self.assertEqual("Captured message count: 256", captured.strip())

    def test_a_loopback_fault_happens_in_every_run_after_its_line(self):
        io = self.page("device", "ioTest")
        self.tap(self.top_tab("device"))
        self.tap(self.tab("device", "ioTest"))
        self.app.send("fault loopback drop 7")
        for run, (captured, verdict) in enumerate(((255, "failed"), (255, "failed"), (256, "succeeded"))):
            with self.subTest(run=run):
                if run == 2:
                    self.app.send("fault loopback ok")
                mark = len(self.app.output_so_far())
                self.tap(io + "/startTestButton")
                # The run's end: both of the page's tests have completed.
                self.wait_log(mark, LOOPBACK_DONE)
                self.wait_log(mark, USB_B_DONE)
                log = self.log_since(mark)
                counted = log[log.index("Captured message count:"):].split("\n", 1)[0]
                self.assertEqual("Captured message count: %d" % captured, counted.strip())
                self.assertIn("%s: %s" % (LOOPBACK_DONE, verdict), log)

    def test_a_message_while_the_power_off_failed_box_shows_counts_on_no_page(self):
        self.go_to_encoder()
        self.app.send("midi pot 17 20")
        self.listed_last(20)
        self.app.send("fault tool poweroff hang")
        mark = len(self.app.output_so_far())
        self.app.send("key %d" % POWER_KEY)
        self.wait_log(mark, "poweroff failed (status", 3 * STEP)
        sim.wait_for(lambda: self.box_titles() == [POWER_OFF_FAILED], "the box", STEP)
        self.app.send("midi pot 17 21", "midi switch 0 1", "midi switch 0 0")
        self.wait_log(mark, NO_PAGE)
        self.app.send("key 28")
        sim.wait_for(lambda: not self.box_titles(), "the box to close", STEP)
        self.app.send("midi pot 17 22")
        rows = self.listed_last(22)
        after = rows[max(i for i, row in enumerate(rows) if row.endswith(pedal(20))) + 1:]
        self.assertEqual([pedal(22)], [row[-len(pedal(22)):] for row in after],
                         "the Encoder page lists only what came after the box")
        self.assertEqual(3, self.log_since(mark).count(NO_PAGE))

    def box_titles(self):
        """The titles of the boxes that take input (the station's own window
        is "mainControl")."""
        return [w["title"] for w in self.app.report("controls", STEP)["windows"]
                if w["takesInput"] and w["title"] != "mainControl"]

    def test_a_message_while_the_phantom_wait_box_shows_counts_on_no_page(self):
        on = self.page("device", "phantomPowerTest") + "/tabControl/pageHolder/phantomPowerOnTest"
        self.go_to_encoder()
        self.app.send("midi pot 17 30")
        self.listed_last(30)
        self.tap(self.top_tab("device"))
        self.tap(self.tab("device", "phantomPowerTest"))
        self.tap(self.page("device", "phantomPowerTest") + "/tabControl/buttonHolder/phantomPowerOnTest")
        self.tap(on + "/enablePhantomPowerButton")
        sim.wait_for(lambda: self.phantom_line() == "1", "phantom power on", STEP)
        mark = len(self.app.output_so_far())
        # The tap on the group shows the box, then the Encoder page.
        self.tap(self.top_tab("ui"))
        sim.wait_for(lambda: self.find("timeoutLabel"), "the wait box", STEP)
        self.app.send("midi pot 17 31", "midi switch 0 1", "midi switch 0 0")
        self.wait_log(mark, NO_PAGE)
        sim.wait_for(lambda: self.find("timeoutLabel") is None, "the wait box to end", 120)
        sim.wait_for(lambda: (self.find(self.page("ui", "encoderTest")) or {}).get("focus"), "the Encoder page", STEP)
        self.app.send("midi pot 17 32")
        rows = self.listed_last(32)
        after = rows[max(i for i, row in enumerate(rows) if row.endswith(pedal(30))) + 1:]
        self.assertEqual([pedal(32)], [row[-len(pedal(32)):] for row in after],
                         "the page the tap opened lists only what came after the box")
        self.assertEqual("Untested", self.result(switch_name(0)), "the switch pressed during the box")
        self.assertEqual(3, self.log_since(mark).count(NO_PAGE))
        # The monitor as the operator sees it: the pedal before the box and
        # the one after (the times of its rows are live).
        self.expect_screen("encoder-monitor-after-box.png", sim.DEVICE_PAGE_MASKS)


if __name__ == "__main__":
    unittest.main(verbosity=2)
