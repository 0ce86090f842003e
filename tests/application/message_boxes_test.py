#!/usr/bin/env python3
"""The station's message boxes as an operator sees them: the start-up box
says what it says, in the same words and faces, whatever fonts are missing
(none installed at all among them) and without an assertion; a box's icon
lies inside its frame (the start-up box and "Power off failed")."""

import os
import shutil
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402  (the build paths, SimApp, same_picture)

NO_FACE = 'Resources: the font "DejaVu Sans" (plain) that the skin names does not load'


def icon_extent(shot, rect, around=40):
    """(left, top, right, bottom) of the icon's teal pixels in the box at
    rect (x, y, width, height) and as far as around pixels beyond it, where
    an icon drawn outside the box would show; None without any."""
    x, y, w, h = rect
    with Image.open(shot) as picture:
        area = picture.convert("RGB").crop((x - around, y - around, x + w + around, y + h + around))
    # JUCE's teal at 40 % over the box's dark grey: green and blue alike,
    # well above red (the page's blue tabs have far more blue than green).
    red, green, blue = (channel.load() for channel in area.split())
    found = [(i, j) for j in range(area.height) for i in range(area.width)
             if green[i, j] > red[i, j] + 50 and blue[i, j] > red[i, j] + 50 and abs(green[i, j] - blue[i, j]) < 30]
    if not found:
        return None
    xs, ys = [i for i, _ in found], [j for _, j in found]
    return (min(xs) + x - around, min(ys) + y - around, max(xs) + x - around + 1, max(ys) + y - around + 1)


class MessageBoxesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_boxes_", dir=sim.BUILD)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)

    def tearDown(self):
        while sim.STARTED:
            sim.STARTED.pop().finish()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def font_folder(self, name, faces):
        """A JUCE_FONT_PATH folder of its own holding the DejaVu faces given
        as {file: share of it kept}."""
        folder = os.path.join(self.tmp, "fonts-" + name)
        os.makedirs(folder)
        for face, share in faces.items():
            with open(os.path.join(sim.DEJAVU, face), "rb") as f:
                data = f.read()
            with open(os.path.join(folder, face), "wb") as f:
                f.write(data[:int(len(data) * share)])
        return folder

    def box(self, app, title):
        """The box of that title once it shows and takes input: its window."""
        windows = []

        def shows():
            windows[:] = [w for w in app.report("controls")["windows"] if w["title"] == title and w["takesInput"]]
            return bool(windows)
        sim.wait_for(shows, "the box " + title)
        return windows[0]

    def expect_icon_inside(self, shot, window):
        extent = icon_extent(shot, window["rect"])
        self.assertIsNotNone(extent, "no icon in the box: " + shot)
        x, y, w, h = window["rect"]
        # Clear of the frame on every side, not cut off by it.
        margin = 4
        self.assertTrue(x + margin <= extent[0] and y + margin <= extent[1]
                        and extent[2] <= x + w - margin and extent[3] <= y + h - margin,
                        "the icon %s is not inside the box %s: %s" % (extent, window["rect"], shot))

    def test_the_start_up_box_reads_the_same_whatever_fonts_are_missing(self):
        # (name, the font folder's faces) - the skin's face is missing in
        # each, so the start fails and the box shows.
        cases = (
            ("no font at all", {}),
            ("the skin's face cut short, a monospaced one besides", {"DejaVuSans.ttf": 0.3, "DejaVuSansMono.ttf": 1}),
            ("serif faces only", {"DejaVuSerif.ttf": 1, "DejaVuSerif-Bold.ttf": 1}),
        )
        for number, (name, faces) in enumerate(cases):
            with self.subTest(name):
                fonts = self.font_folder(str(number), faces)
                app = sim.SimApp(os.path.join(self.tmp, "run-%d" % number), home=self.home,
                                 env={"JUCE_FONT_PATH": fonts})
                window = self.box(app, "Error")
                shot = app.screenshot("box.png")
                self.assertTrue(sim.same_picture(shot, os.path.join(sim.FIXTURES, "startup-error.png")),
                                "the box differs from tests/fixtures/application/startup-error.png: " + shot)
                self.expect_icon_inside(shot, window)
                app.send("key 28")
                self.assertEqual(app.wait(), 3, app.output)
                self.assertIn(NO_FACE, app.output)
                self.assertNotIn("Assertion failure", app.output)

    def test_the_power_off_failed_box_has_its_icon_inside(self):
        app = sim.SimApp(os.path.join(self.tmp, "run"), home=self.home)
        app.wait_until_started()
        app.send("fault tool poweroff hang", "key 116")
        window = self.box(app, "Power off failed")
        self.expect_icon_inside(app.screenshot("box.png"), window)
        app.send("key 28")
        self.assertEqual(app.quit_and_wait()[0], 0, app.output)
        self.assertNotIn("Assertion failure", app.output)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
