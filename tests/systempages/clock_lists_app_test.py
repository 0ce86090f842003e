#!/usr/bin/env python3
"""The Clock page's lists in KD31TestApp-sim with the real resources, as an
operator uses them on the touch screen: an open list longer than its rows
shows its scroll cue, a drag on its rows scrolls it (and chooses nothing,
leaving no row drawn chosen), a tap then chooses a row far down, and the
wheel steps the open list a row per 15 degrees. A tap whose finger moves a
few pixels chooses its row wherever the list was scrolled to. The routing
page's generator lists scroll to their last rows the same way. The screens
are compared with their reference pictures."""

import calendar
import json
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "registrations"))
sys.path.insert(0, os.path.join(HERE, "..", "application"))
import sim_app_test as sim  # noqa: E402
from device_page_test import LoggedApp  # noqa: E402

FIXTURES = os.path.join(HERE, "..", "fixtures", "systempages")
# Updated reference pictures go here instead of failing (KZ_RENEW_REFERENCES=1).
# The page's clock runs, and its fields start from it: the read-out and the
# fields' rows are masked, as the device pass masks them.
MASKS = ((40, 150, 600, 130), (40, 330, 430, 50), (40, 430, 430, 50))
PAGE = "viewDevice/tabControl/pageHolder/system/tabControl/pageHolder/rtcTest"
# A finger's movement between down and up, in pixels: each is a tap.
JITTERS = ((0, 1), (0, 2), (0, 3), (0, 5), (3, 0), (2, -2))
# The looks of a list row from this index on draw it chosen.
CHOSEN_LOOK = 7
# Where an open list is scrolled to before the tap: its first row (a row
# index) or its end.
END = "end"


class ClockListsAppTest(sim.PageAppTest):
    PREFIX = "kz_clocklists_"

    def start_app(self, run_dir, home, clock=(2024, 1, 15, 12, 0, 0)):
        # The board's clock at a known mid-January date: the seed's own time
        # turns from December to January two seconds after the start, so the
        # month the page shows, and where its list opens, would depend on how
        # soon the page read the clock.
        offset = os.path.join(run_dir, "board", "var", "lib", "rtc-offset")
        os.makedirs(os.path.dirname(offset), exist_ok=True)
        with open(offset, "w", encoding="utf-8") as f:
            f.write("%d\n" % (calendar.timegm(clock) - int(time.time())))
        return LoggedApp(run_dir, home=home)

    def report(self):
        """The controls report, freshly asked for."""
        self.shots = getattr(self, "shots", 0) + 1
        name = "controls-%d.json" % self.shots
        path = os.path.join(self.app.run_dir, "screenshots", name)
        end = time.monotonic() + 60
        while True:
            self.app.send("controls " + path)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                try:
                    with open(path, encoding="utf-8") as f:
                        return json.load(f)
                except (OSError, ValueError):
                    self.app.assert_running()
                    time.sleep(0.05)
            self.assertLess(time.monotonic(), end, "no controls report")

    def controls(self):
        """The showing controls as (path, rect, text, look) records."""
        return [{"path": i["path"].strip("/"), "rect": [int(v) for v in i["rect"]], "text": i.get("text", ""),
                 "look": i.get("look")} for i in self.report()["controls"]]

    def input_handled(self):
        """Waits until the application has handled every input line sent."""
        def handled():
            done = self.report()["input"]
            return done["taken"] >= done["queued"]
        self.wait_for(handled, "the input to be handled")

    def find(self, suffix):
        found = [c for c in self.controls() if c["path"].endswith(suffix)]
        found.sort(key=lambda c: len(c["path"]))
        return found[0] if found else None

    def wait_for(self, condition, what):
        """The first true value of condition, while the application runs."""
        found = []

        def check():
            self.app.assert_running()
            value = condition()
            if value:
                found.append(value)
            return bool(value)
        sim.wait_for(check, what)
        return found[-1]

    def tap_control(self, suffix):
        x, y, w, h = self.wait_for(lambda: self.find(suffix), suffix)["rect"]
        self.tap_at(x + w / 2, y + h / 2)

    def touch(self, phase, x=None, y=None):
        self.app.send("touch up 0" if phase == "up" else "touch %s 0 %.5f %.5f" % (phase, x / 1280, y / 800))

    def rows(self, combo):
        """The texts and rectangles of the rows wholly inside the open list."""
        controls = self.controls()
        box = next((c for c in controls if c["path"].endswith(combo + "/listBox")), None)
        if box is None:
            return None
        bx, by, bw, bh = box["rect"]
        return [c for c in controls if c["path"].startswith(box["path"] + "/")
                and c["path"].split("/")[-1].startswith("ItemControl") and c["text"]
                and by <= c["rect"][1] and c["rect"][1] + c["rect"][3] <= by + bh]

    def texts(self, combo):
        shown = self.rows(combo)
        return [r["text"] for r in shown] if shown is not None else None

    def expect_screen(self, reference, masks=MASKS):
        """Screenshots until one equals the reference (a touch is painted at
        the next repaint)."""
        shot = sim.screen_differs(self.app, os.path.join(FIXTURES, reference), masks)
        if shot is not None:
            self.fail("the screen differs from tests/fixtures/systempages/" + reference + " (last shot " + shot + ")")

    def open_clock_page(self):
        enter = "LDeviceView::ProcessIdle Sending Key: VKEY_RETURN"
        sim.wait_for(lambda: self.app.lines.count(enter) >= 2 or self.app.proc.poll() is not None, "the Enter presses")
        self.tap_at(475, 30)
        self.tap_control("system/tabControl/buttonHolder/rtcTest")
        self.wait_for(lambda: self.find(PAGE + "/setDatePanel/month"), "the clock page")

    def drag_rows(self, combo):
        """A drag from the list's last row to its first; the rows once the
        list has moved and settled."""
        shown = self.rows(combo)
        x, y, w, h = shown[-1]["rect"]
        cx, cy = x + w / 2, y + h / 2
        top = shown[0]["rect"][1] + h / 2
        self.touch("down", cx, cy)
        for step in range(1, 7):
            self.touch("move", cx, cy - step * (cy - top) / 6)
        self.touch("up")
        first = shown[0]["text"]
        self.wait_for(lambda: (lambda t: t and t[0] != first)(self.texts(combo)), "the list of %s to move" % combo)
        seen = []

        def settled():
            seen.append(self.texts(combo))
            return len(seen) >= 2 and seen[-1] == seen[-2] and seen[-1]
        return self.wait_for(settled, "the list of %s to settle" % combo)

    def scroll_open_list(self, name, top):
        """Scrolls the open list by the wheel (15 degrees a row, which
        chooses nothing) so that its row top shows first, or to its end;
        the rows showing then."""
        x, y, w, h = self.rows(name)[0]["rect"]
        turns = ["wheel -990"] * 6 + (["wheel 990"] * 6 if top == END else ["wheel %d" % (15 * top)] * (top > 0))
        self.app.send("pointer %.5f %.5f" % ((x + w / 2) / 1280, (y + h / 2) / 800), *turns)
        self.input_handled()
        return self.rows(name)

    def tap_scrolled_rows(self, combo, cases):
        """For each (top, jitter): opens the list, scrolls it, taps its third
        row (its last at the end) with the finger moving by jitter, and
        expects the field to show that row and the list to close."""
        name = combo.split("/")[-1]
        for top, jitter in cases:
            with self.subTest(list=name, top=top, jitter=jitter):
                if self.find(combo + "/listBox") is not None:
                    # Left open by a tap that chose nothing: Esc closes it.
                    self.app.send("key 1")
                    self.input_handled()
                self.tap_control(combo)
                self.wait_for(lambda: self.texts(name), "the list of %s to open" % name)
                shown = self.scroll_open_list(name, top)
                if top == END:
                    self.assertTrue(self.cue_at_end(name), "the list is at its end")
                else:
                    self.assertEqual(shown, self.scroll_open_list(name, top), "the list rests")
                row = shown[-1] if top == END else shown[2]
                x, y, w, h = row["rect"]
                self.app.send(*sim.tap_lines(x + w / 2, y + h / 2, jitter=jitter))
                # Once the tap is handled, the report shows what it did.
                self.input_handled()
                shown = self.controls()
                self.assertFalse([c for c in shown if c["path"].endswith(combo + "/listBox")], "the list closed")
                field = min((c for c in shown if c["path"].endswith(combo)), key=lambda c: len(c["path"]))
                self.assertEqual(field["text"], row["text"])

    def cue_at_end(self, combo):
        """Whether the open list's scroll cue reaches the list's bottom."""
        box = self.find(combo + "/listBox")
        cue = self.find(combo + "/listBox/scrollCue")
        return cue is not None and cue["rect"][1] + cue["rect"][3] >= box["rect"][1] + box["rect"][3] - 2

    def test_the_generator_lists_scroll_to_their_last_rows(self):
        enter = "LDeviceView::ProcessIdle Sending Key: VKEY_RETURN"
        sim.wait_for(lambda: self.app.lines.count(enter) >= 2 or self.app.proc.poll() is not None, "the Enter presses")
        self.tap_at(665, 30)
        self.tap_at(300, 85)
        for name in ("sineWaveFrequencyComboBox", "sineWaveLevelComboBox"):
            combo = self.wait_for(lambda: self.find(name), name)["path"]
            self.tap_control(combo)
            first = self.wait_for(lambda: self.texts(name), "the list of %s to open" % name)
            self.assertTrue(self.find(combo + "/listBox/scrollCue"), "the list is longer than its rows")
            for _ in range(40):
                if self.cue_at_end(name):
                    break
                self.drag_rows(name)
                self.assertTrue(self.find(combo + "/listBox"), "a drag keeps the list open")
            self.assertTrue(self.cue_at_end(name))
            self.assertNotEqual(self.texts(name), first)
            if name == "sineWaveFrequencyComboBox":
                self.expect_screen("routing-frequency-end.png", ())
            last = self.rows(name)[-1]
            x, y, w, h = last["rect"]
            self.tap_at(x + w / 2, y + h / 2)
            self.wait_for(lambda: self.find(combo + "/listBox") is None and self.find(combo)["text"] == last["text"],
                          "%s to show %s" % (name, last["text"]))
        # Taps that wobble, each jitter once, the scroll positions in turn.
        frequency = self.find("sineWaveFrequencyComboBox")["path"]
        self.tap_scrolled_rows(frequency, [((0, 1, 2, END)[n % 4], j) for n, j in enumerate(JITTERS)])
        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        self.assertNotIn("JUCE Assertion failure", self.app.output)

    def test_a_tap_that_wobbles_chooses_its_row_wherever_the_list_was_scrolled(self):
        self.open_clock_page()
        # Every jitter at every scroll position on the minutes; each jitter
        # once on the hours and the years, the positions in turn.
        positions = (0, 1, 3, END)
        self.tap_scrolled_rows(PAGE + "/setTimePanel/minute", [(p, j) for p in positions for j in JITTERS])
        for combo in (PAGE + "/setTimePanel/hour", PAGE + "/setDatePanel/year"):
            self.tap_scrolled_rows(combo, [(positions[n % 4], j) for n, j in enumerate(JITTERS)])
        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        self.assertNotIn("JUCE Assertion failure", self.app.output)

    def test_a_long_list_scrolls_by_drag_and_wheel_and_a_tap_far_down_chooses(self):
        self.open_clock_page()
        month = PAGE + "/setDatePanel/month"
        self.tap_control(month)
        first = self.wait_for(lambda: self.texts("month"), "the month list to open")
        self.assertEqual(first, [str(m) for m in range(1, 9)], "eight rows of twelve months")
        self.expect_screen("clock-month-open.png")

        # A drag up on the rows by four rows: months 5 to 12 show, the list
        # stays open and the field keeps its month.
        before = self.find(month)["text"]
        rows = self.rows("month")
        x, y, w, h = rows[-1]["rect"]
        cx, cy = x + w / 2, y + h / 2
        self.touch("down", cx, cy)
        for step in range(1, 9):
            self.touch("move", cx, cy - step * h / 2)
        self.touch("up")
        shown = self.wait_for(lambda: (lambda t: t if t and t[0] == "5" else None)(self.texts("month")),
                              "the month list to scroll")
        self.assertEqual(shown, [str(m) for m in range(5, 13)])
        self.assertEqual(self.find(month)["text"], before, "the drag chose nothing")
        self.expect_screen("clock-month-scrolled.png")

        # A tap on the last row chooses December and closes the list.
        last = self.rows("month")[-1]
        self.assertEqual(last["text"], "12")
        x, y, w, h = last["rect"]
        self.tap_at(x + w / 2, y + h / 2)
        self.wait_for(lambda: self.find(month + "/listBox") is None and self.find(month)["text"] == "12",
                      "December chosen")

        # The wheel steps the open year list one row per notch of 15 degrees:
        # parts of a notch add up, a long turn goes as many rows further.
        year = PAGE + "/setDatePanel/year"
        self.tap_control(year)
        years = self.wait_for(lambda: self.texts("year"), "the year list to open")
        first = int(years[0])
        x, y, w, h = self.rows("year")[2]["rect"]
        self.app.send("pointer %.5f %.5f" % ((x + w / 2) / 1280, (y + h / 2) / 800), "wheel 15")
        stepped = self.wait_for(lambda: (lambda t: t if t and t[0] != years[0] else None)(self.texts("year")),
                                "the year list to step")
        self.assertEqual(stepped[:-1], years[1:], "one row on")
        for turn, top in ((5, first + 1), (5, first + 1), (5, first + 2), (150, first + 12), (-1, first + 12),
                          (-14, first + 11), (-165, first)):
            self.app.send("wheel %d" % turn)
            self.input_handled()
            self.assertEqual(self.texts("year")[0], str(top), "after a turn by %d degrees" % turn)
        self.assertIsNotNone(self.find(year + "/listBox"), "the wheel chooses nothing")

        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        self.assertNotIn("JUCE Assertion failure", self.app.output)

    def test_a_clock_past_the_last_year_opens_the_year_list_with_no_row_chosen(self):
        # The year list offers 2016 to 2099; the board's clock is in 2100.
        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        self.app = self.start_app(self.app.run_dir, self.home, clock=(2100, 6, 1, 12, 0, 0))
        self.app.wait_until_started()
        self.open_clock_page()
        year = PAGE + "/setDatePanel/year"
        self.assertEqual(self.find(year)["text"], "2100", "the field shows the clock's year")

        def chosen():
            return [r["text"] for r in self.rows("year") if r["look"] >= CHOSEN_LOOK]

        self.tap_control(year)
        rows = self.wait_for(lambda: self.rows("year"), "the year list to open")
        self.assertEqual(rows[0]["text"], "2016", "the list opens at its first row")
        self.assertEqual(chosen(), [], "no row is drawn chosen")
        self.expect_screen("clock-year-beyond.png")

        # A tap chooses its row; the list opens again with that row chosen.
        row = rows[2]
        x, y, w, h = row["rect"]
        self.tap_at(x + w / 2, y + h / 2)
        self.wait_for(lambda: self.find(year + "/listBox") is None and self.find(year)["text"] == row["text"],
                      "%s chosen" % row["text"])
        self.tap_control(year)
        self.wait_for(lambda: self.rows("year"), "the year list to open again")
        self.assertEqual(chosen(), [row["text"]])
        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        self.assertNotIn("JUCE Assertion failure", self.app.output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
