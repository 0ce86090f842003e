#!/usr/bin/env python3
"""KD31TestApp-sim through its control FIFO: the manual audio page shown
while the audio quality test holds the product's card fails to stream, says
so on the page (its screenshot equals tests/fixtures/analoguelines/
audio_aux_busy.png outside the tab rows, whose colours follow the running
test) and leaves nothing behind: shown again once the card is free, it
streams without an assertion. KZ_RENEW_REFERENCES=1 rewrites the
reference."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "application"))
import sim_app_test as sim  # noqa: E402

REFERENCE = os.path.join(HERE, "..", "fixtures", "analoguelines", "audio_aux_busy.png")
# The two tab rows: their looks show the results, which the running test changes.
TAB_ROWS = ((0, 0, 1280, 110),)
TABS = "mainControl/viewDevice/tabControl/"
DEVICE = TABS + "pageHolder/device/tabControl/"
AUX = DEVICE + "pageHolder/audioAuxTest"
# The audio quality test's engine as it streams and as it ends.
ENGINE_STREAMS = "Audio streaming start result: 0x00000000"
ENGINE_DONE = "AudioQualityTest completed: configuration="
# The page's own lines as it is shown.
PREPARING = "Preparing audio streaming: "
FAILED = "Failed to prepare audio streaming"
STREAMING = "Starting audio streaming"
# Tries before the engine must have held the card when the page showed: it
# holds it for a few seconds of recording, which a loaded machine may spend
# before the page's tap is handled.
TRIES = 3


class ManualAudioBusyCard(sim.PageAppTest):
    PREFIX = "kz_auxbusy_"

    def lines(self):
        return self.app.output_so_far().splitlines()

    def controls(self):
        return {c["path"]: c for c in self.app.report("controls")["controls"]}

    def control(self, path):
        """The control once it shows and takes a tap."""
        found = []
        sim.wait_for(lambda: found.append(self.controls().get(path)) or (found[-1] and found[-1]["enabled"]),
                     path + " to take a tap")
        return found[-1]

    def tap(self, control):
        x, y, w, h = control["rect"]
        self.tap_at(x + w / 2, y + h / 2)

    def next_line(self, after, *texts):
        """The first of texts that stands as a line of its own after line
        number after, once one does."""
        found = []

        def seen():
            self.app.assert_running()
            found[:] = [line for line in self.lines()[after:] if line in texts]
            return found
        sim.wait_for(seen, " or ".join(texts))
        return found[0]

    def line_after(self, after, start):
        """Waits for a line beginning with start after line number after; its number."""
        found = []

        def seen():
            self.app.assert_running()
            lines = self.lines()
            found[:] = [n for n in range(after, len(lines)) if lines[n].startswith(start)]
            return found
        sim.wait_for(seen, repr(start))
        return found[0]

    def show_aux_while_the_engine_streams(self):
        """Starts the audio quality test and shows the manual audio page as
        soon as the test's engine streams; whether the page then found the
        card held (its showing failed) rather than free again."""
        self.tap(self.control(DEVICE + "buttonHolder/audioQualityTest"))
        start = self.control(DEVICE + "pageHolder/audioQualityTest/startTestButton")
        aux_tab = self.control(DEVICE + "buttonHolder/audioAuxTest")
        mark = self.started = len(self.lines())
        self.tap(start)
        self.line_after(mark, ENGINE_STREAMS)
        self.tap(aux_tab)
        shown = self.line_after(mark, PREPARING)
        held = self.next_line(shown, FAILED, STREAMING) == FAILED
        # The engine let go before the page showed: no test of a held card.
        return held and not any(line.startswith(ENGINE_DONE) for line in self.lines()[mark:shown])

    def test_a_busy_card_says_so_and_leaves_nothing_for_the_next_showing(self):
        self.tap(self.control(TABS + "buttonHolder/device"))
        for _ in range(TRIES):
            if self.show_aux_while_the_engine_streams():
                break
            self.line_after(self.started, ENGINE_DONE)
        else:
            self.fail("in %d tries the audio quality test never held the card when the page showed" % TRIES)

        label = self.controls().get(AUX + "/errorLabel")
        self.assertIsNotNone(label, "the page shows its error label")
        self.assertEqual(label["text"], "The sound card is busy: another test is using it.")
        self.expect_screen()

        # The test ends and lets the card go; the page, left and shown again,
        # streams from a clean start.
        self.line_after(self.started, ENGINE_DONE)
        self.tap(self.control(DEVICE + "buttonHolder/xlrGroundLiftTest"))
        self.control(DEVICE + "pageHolder/xlrGroundLiftTest")
        mark = len(self.lines())
        self.tap(self.control(DEVICE + "buttonHolder/audioAuxTest"))
        shown = self.line_after(mark, PREPARING)
        self.assertEqual(self.next_line(shown, FAILED, STREAMING), STREAMING)
        self.assertNotIn(AUX + "/errorLabel", self.controls())
        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        self.assertNotIn("JUCE Assertion failure", self.app.output)

    def expect_screen(self):
        """The screen equals the reference outside the tab rows (the label
        shows at the next repaint)."""
        shot = sim.screen_differs(self.app, REFERENCE, TAB_ROWS)
        if shot is not None:
            self.fail("the screen differs from tests/fixtures/analoguelines/audio_aux_busy.png (last shot %s)" % shot)

if __name__ == "__main__":
    unittest.main(verbosity=2)
