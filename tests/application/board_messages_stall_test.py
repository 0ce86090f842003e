#!/usr/bin/env python3
"""KD31TestApp-sim through its control FIFO: the message thread held while
the board sends thousands of messages. The order of input and the board's
messages holds for every message the pages keep; past that bound the
oldest are dropped, and the log counts them.

- On User interface > Encoder the message thread is held, the Pots tab
  tapped and 2000 pot moves sent: none is listed on the Encoder page the
  tap left, and the Pots page lists every one.
- On the Pots page the message thread is held and 9000 pot moves sent,
  more than the pages keep: the log says so at the first drop and then
  gives how many were dropped, which is what was sent less what the Pots
  monitor listed.

Each stall holds the message thread until the FIFO has read every move (a
refused line after the moves marks when it got there) and a `busy end`
after them lets it go, however slow the host is; the longest `busy` there
is bounds it, and the case checks that the message thread answered before
that time was up."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_moves_test as moves  # noqa: E402
import sim_app_test as sim  # noqa: E402
from tap_and_press_test import MonitorPages, pedal  # noqa: E402

STALL_MS = 60000  # the longest busy line
# A line the FIFO refuses at once, off the message thread: where it got.
END_MARK = "midi pot 17 128"
REFUSED = 'control: cannot use the line "%s"' % END_MARK
FIRST_DROP = "MIDI messages for the pages dropped unread: the message thread has not taken them"
TOTAL = re.compile(r"MIDI messages for the pages dropped unread: (\d+) in all")
# The master pot: its moves are what the monitors list between the pedal's marks.
MASTER = 18


def master_moves(count):
    return ["midi pot %d %d" % (MASTER, i % 128) for i in range(count)]


class BoardMessagesStallTest(MonitorPages, moves.Operator, sim.PageAppTest):
    PREFIX = "kz_boardstall_"

    def marked(self, page, value):
        """The pedal sent at value and listed last on the page's monitor: how
        many that monitor has listed."""
        self.app.send("midi pot 17 %d" % value)
        self.listed(page, value, 0)
        return self.monitor_reports()[page]["listed"]

    def stall(self, lines):
        """The message thread held from before the lines on until the FIFO
        has read them all: fails unless it answered before the hold's time
        was up, so the lines came while it was held and the hold ended as
        they were read. The log's length before."""
        mark = len(self.app.output_so_far())
        began = time.monotonic()
        self.app.send("busy %d" % STALL_MS, *(lines + [END_MARK, "busy end"]))
        sim.wait_for(lambda: REFUSED in self.app.output_so_far()[mark:], "the end mark", STALL_MS / 1000.0)
        self.monitor_reports()
        seconds = time.monotonic() - began
        self.assertLess(seconds, STALL_MS / 1000.0, "the message thread answered %.1f s after the hold began" % seconds)
        return mark

    def test_messages_after_a_tap_in_a_long_stall_count_on_the_page_it_opened(self):
        count = 2000
        self.go_to("encoderTest")
        encoder_before = self.marked("encoderTest", 5)
        pots_before = self.monitor_reports()["potTest"]["listed"]
        self.stall(sim.tap_lines(*self.centre(self.tab("ui", "potTest"))) + master_moves(count))
        sim.wait_for(lambda: (self.find(self.page("ui", "potTest")) or {}).get("focus"), "the Pots page", moves.STEP)
        pots_after = self.marked("potTest", 6)
        reports = self.monitor_reports()
        encoder_rows = [row for row in reports["encoderTest"]["rows"] if row]
        self.assertTrue(encoder_rows and encoder_rows[-1].endswith(pedal(5)),
                        "the Encoder page lists after the pedal: %s" % encoder_rows[-5:])
        self.assertEqual(encoder_before, reports["encoderTest"]["listed"], "listed on the page the tap left")
        self.assertEqual(count + 1, pots_after - pots_before, "listed on the page the tap opened, with the pedal")

    def test_messages_past_the_bound_are_dropped_and_the_log_gives_how_many(self):
        count = 9000
        self.go_to("potTest")
        before = self.marked("potTest", 5)
        mark = self.stall(master_moves(count))
        listed = self.marked("potTest", 6) - before - 1
        sim.wait_for(lambda: TOTAL.search(self.app.output_so_far()[mark:]), "the total dropped", moves.STEP)
        log = self.app.output_so_far()[mark:]
        totals = [int(n) for n in TOTAL.findall(log)]
        self.assertEqual(1, log.count(FIRST_DROP), log[-3000:])
        self.assertEqual([count - listed], totals, "sent %d, listed %d" % (count, listed))
        self.assertGreater(totals[0], 0)
        self.assertLess(log.index(FIRST_DROP), TOTAL.search(log).start())


if __name__ == "__main__":
    unittest.main(verbosity=2)
