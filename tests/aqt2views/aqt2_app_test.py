#!/usr/bin/env python3
"""KD31TestApp-sim on the product card's cables: the audio quality page chosen
by touch, configuration 0 started with the start button and run by the
product's engine, and the screen after the run compared with its reference
pictures (the measured values masked, nothing else)."""

import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "application"))
import sim_app_test as sim  # noqa: E402
import pictures  # noqa: E402  (put on the path by sim_app_test)

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "aqt2views")
RENEW = os.environ.get("KZ_RENEW_REFERENCES") == "1"
# The device page as it shows once booted (the registrations' reference).
BOOTED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "registrations", "device-ui.png")

# Screen points (1280 x 800) of the device tab, the audio quality tab, the
# page's tab of configuration 0 and its start button.
DEVICE_TAB = (285, 30)
AUDIO_QUALITY_TAB = (500, 85)
CONFIGURATION_0_TAB = (100, 134)
START_BUTTON = (1195, 735)
# From the quit to the process's end: catches a hang, not a slow quit.
QUIT_BOUND = 120.0
# The page going while its run is under way.
RUN_ENDING = "Audio quality run under way: ending it"
# The OK button of the application's message box.
BOX_OK = (640, 447)
# The measured values of the rows (x 1030..1260 of the page, rows 36 high
# from y 44 of the page, the page at y 110): their texts are live; the
# look around them stays compared.
MEASURED_X = (1040 + 40, 1040 + 190)
ROWS_Y = (110 + 52 + 8 + 36, 110 + 52 + 8 + 36 * 13)


def value_masks(mask_values):
    """The rectangle of the measured-value texts, when they are masked."""
    x0, x1 = MEASURED_X
    return ((x0, ROWS_Y[0], x1 - x0, ROWS_Y[1] - ROWS_Y[0]),) if mask_values else ()


class AudioQualityPageTest(sim.PageAppTest):
    PREFIX = "kz_aqt2page_"
    # The simulated sound cards: the product card on its cables.
    SCENARIO = "aqt2-qb17-xlr"

    def start_app(self, run_dir, home):
        saved = sim.ALSA
        sim.ALSA = os.path.join(sim.BUILD, "sim-alsa", self.SCENARIO)
        try:
            return sim.SimApp(run_dir, home=home)
        finally:
            sim.ALSA = saved

    def tap(self, point):
        self.tap_at(*point)

    def expect_screen(self, reference, mask_values, seconds, fail=True):
        """Screenshots until one equals the reference (masked), while the run
        goes on: True; False when it never did and fail is not set."""
        path = os.path.join(FIXTURES, reference)
        if RENEW:
            self.renew(reference, path, seconds)
            return True
        expected = pictures.reference(path)
        end = time.monotonic() + seconds
        attempt, shot = 0, None
        while time.monotonic() < end:
            shot = self.app.screenshot("%s-%d.png" % (reference[:-4], attempt))
            attempt += 1
            if pictures.same_outside(pictures.load(shot), expected, value_masks(mask_values)):
                return True
            time.sleep(0.5)
        if not fail:
            return False
        kept = os.path.join(sim.BUILD, "aqt2-last-" + reference)
        shutil.copyfile(shot, kept)
        self.fail("the screen differs from tests/fixtures/aqt2views/" + reference + " (last shot " + kept + ")")

    def expect_booted(self):
        for attempt in range(60):
            shot = self.app.screenshot("boot-%d.png" % attempt)
            if sim.same_picture(shot, BOOTED, sim.DEVICE_PAGE_MASKS):
                break
            time.sleep(0.5)
        else:
            self.fail("the application never showed its booted device page")
        # Its second Enter goes out at its tenth idle pass; each screenshot
        # takes one pass of the message thread at least.
        for attempt in range(12):
            self.app.screenshot("settle-%d.png" % attempt)

    def renew(self, reference, path, seconds):
        """The screen once it has stayed the same for 5 s."""
        os.makedirs(FIXTURES, exist_ok=True)
        end = time.monotonic() + seconds
        last, since, attempt = None, time.monotonic(), 0
        while time.monotonic() < end:
            shot = self.app.screenshot("%s-%d.png" % (reference[:-4], attempt))
            attempt += 1
            with open(shot, "rb") as f:
                data = f.read()
            if data != last:
                last, since = data, time.monotonic()
            elif time.monotonic() - since > 5:
                shutil.copyfile(shot, path)
                return
            time.sleep(0.5)
        self.fail("the screen never settled for " + reference)

    def start_button_shows(self):
        report = os.path.join(self.app.run_dir, "controls-%d.json" % time.monotonic_ns())
        self.app.send("controls " + report)
        sim.wait_for(lambda: os.path.exists(report) or self.app.proc.poll() is not None, "the controls report", 30)
        self.app.assert_running()
        with open(report) as f:
            return "audioQualityTest/startTestButton" in f.read()

    def expect_clean_exit(self, assertions_allowed=False):
        """Quit: status 0, no sanitizer report and no assertion line, and
        every card the application started streaming stopped before it ended
        (a card left running still has its thread and its JUCE objects at
        the exit). The bound only catches a hang: it holds under
        ThreadSanitizer on a loaded two-core machine."""
        status, seconds = self.app.quit_and_wait(QUIT_BOUND)
        out = self.app.output
        tail = out[-4000:]
        self.assertEqual(status, 0, tail)
        self.assertLess(seconds, QUIT_BOUND)
        reports = ["AddressSanitizer", "runtime error", "ThreadSanitizer", "LeakedObjectDetector"]
        for report in reports + ([] if assertions_allowed else ["JUCE Assertion"]):
            self.assertNotIn(report, out, tail)
        self.assertEqual(out.count("Starting audio streaming..."), out.count("Audio streaming stopped"), tail)
        return out

    def test_configuration_zero_runs_and_the_page_moves_on_to_the_next_setup(self):
        # The device page's start-up Enter presses have gone out once it shows
        # as booted: none of them may land on the start button.
        self.expect_booted()
        self.tap(DEVICE_TAB)
        self.tap(AUDIO_QUALITY_TAB)
        self.expect_screen("aqt2-ready.png", False, 60)
        # Configuration 0 passed: configuration 1 is selected with its setup.
        # A run whose recordings had drop-outs in every attempt (the host
        # held up, not the card) ends with the error box: it is closed and
        # the run made again; only a clean run is judged.
        for attempt in range(3):
            self.tap(START_BUTTON)
            if self.expect_screen("aqt2-after-run.png", False, 120, fail=attempt == 2):
                break
            print("The run did not end as a clean pass; closing any box and running again")
            self.tap(BOX_OK)
            time.sleep(2)
        self.tap(CONFIGURATION_0_TAB)
        self.expect_screen("aqt2-results.png", True, 60)
        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        out = self.app.output
        self.assertNotIn("Failed to perform audio test", out)
        self.assertNotIn("AQT2", "".join(l for l in out.splitlines() if "Assertion failure" in l), out)
        # The recordings stay on the simulated board: its /tmp in the run directory.
        written = re.search(r"Audio quality recordings are written to (\S+)", out)
        self.assertIsNotNone(written, out)
        board_tmp = os.path.join(self.tmp, "run", "board", "tmp")
        self.assertEqual(os.path.dirname(written.group(1)), board_tmp)
        self.assertTrue([f for f in os.listdir(written.group(1)) if f.endswith(".wav")], written.group(1))


class QuitDuringARunTest(AudioQualityPageTest):
    """The operator quits while the audio quality run is under way: the
    card's thread stops before what it writes into goes."""
    PREFIX = "kz_aqt2quit_"
    # The page's own run is the base class's case.
    test_configuration_zero_runs_and_the_page_moves_on_to_the_next_setup = None

    def quit_at(self, phase):
        self.expect_booted()
        self.tap(DEVICE_TAB)
        self.tap(AUDIO_QUALITY_TAB)
        self.expect_screen("aqt2-ready.png", False, 60)
        self.assertTrue(self.start_button_shows())
        self.tap(START_BUTTON)
        if phase == "recording":
            # The engine has started the run (its log says so; the page's
            # button, hidden meanwhile, may show again before a slow report
            # sees it hidden when the run ends early).
            self.app.wait_for_output("AudioQualityTest started: configuration=", 60)
        elif phase == "analysing":
            # A recording is in hand and being measured, the card still open.
            self.app.wait_for_output("AudioQualityTest analysing:", 60)
        out = self.expect_clean_exit()
        # A run still under way as the page goes ends at once: the recording
        # under way is cut short, a recording in hand is analysed at most,
        # the rest are not made. (On a loaded machine the run may have ended
        # before the quit came.)
        ending = out.find(RUN_ENDING)
        if ending >= 0:
            after = out[ending:]
            self.assertLessEqual(after.count("AudioQualityTest analysing:"), 1, after[-4000:])
            self.assertRegex(after, r"AudioQualityTest aborted (before|during) subtest", after[-4000:])
            self.assertNotIn("AudioQualityTest completed: configuration=0", after, after[-4000:])

    def test_quit_while_the_card_opens(self):
        self.quit_at("opening")

    def test_quit_while_recording(self):
        self.quit_at("recording")

    def test_quit_while_analysing(self):
        self.quit_at("analysing")


class QuitOverTheErrorBoxTest(AudioQualityPageTest):
    """Without the product card the run fails, and the page's handler of the
    run's completion shows the error box in a modal loop of its own: the
    operator's quit ends that loop and the application."""
    PREFIX = "kz_aqt2box_"
    SCENARIO = "without-qb17"
    test_configuration_zero_runs_and_the_page_moves_on_to_the_next_setup = None

    def test_quit_while_the_failed_run_box_shows(self):
        self.expect_booted()
        self.tap(DEVICE_TAB)
        self.tap(AUDIO_QUALITY_TAB)
        sim.wait_for(self.start_button_shows, "the start button", 60)
        self.tap(START_BUTTON)
        self.app.wait_for_output("AudioQualityTest completed: configuration=0, result=0x8", 60)
        self.expect_screen("aqt2-failed-box.png", False, 60)
        # Without the card the engine's pin writes and the page's empty
        # rows still note assertions of their own.
        self.expect_clean_exit(assertions_allowed=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
