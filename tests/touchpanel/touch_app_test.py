#!/usr/bin/env python3
"""The touch panel page of KD31TestApp-sim driven through its control FIFO:
the encoder shows the follow-finger test and five held touches show five
markers, each screen equal to its reference in tests/fixtures/touchpanel
(KZ_WRITE_REFERENCE_IMAGES=1 writes them instead)."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "application"))
import sim_app_test  # noqa: E402  (SimApp, the build paths)

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "touchpanel")
WRITE = os.environ.get("KZ_WRITE_REFERENCE_IMAGES") is not None

# Where the five fingers touch, as fractions of the 1280 x 800 screen.
FINGERS = [(0.15, 0.40), (0.35, 0.30), (0.55, 0.45), (0.75, 0.35), (0.88, 0.62)]


class TouchPanelAppTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_touchapp_", dir=sim_app_test.BUILD)
        self.run_dir = os.path.join(self.tmp, "run")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)

    def tearDown(self):
        while sim_app_test.STARTED:
            sim_app_test.STARTED.pop().finish()
        if not os.environ.get("KZ_KEEP_RUN"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def shows(self, app, name):
        """Screenshots until one equals the reference (the screen follows the
        commands at its next repaint)."""
        reference = os.path.join(FIXTURES, name)
        if WRITE:
            app.send("wait 1000")
            os.makedirs(FIXTURES, exist_ok=True)
            shutil.copyfile(app.screenshot(name), reference)
            return
        shots = []
        for attempt in range(20):
            shot = app.screenshot("%s-%d.png" % (name[:-4], attempt))
            shots.append(shot)
            with open(shot, "rb") as a, open(reference, "rb") as b:
                if a.read() == b.read():
                    return
        self.fail("no screenshot equals tests/fixtures/touchpanel/%s: %s" % (name, shots[-1]))

    def test_the_encoder_shows_the_follow_finger_test_and_five_touches_five_markers(self):
        app = sim_app_test.SimApp(self.run_dir, home=self.home)
        app.screenshot("up.png")
        app.wait_until_started()
        # The touch panel tab of the user-interface page; once the page shows,
        # it listens to the encoder: one step up.
        app.send(*sim_app_test.tap_lines(0.859 * 1280, 0.106 * 800))
        self.shows(app, "touch_panel_page.png")
        app.send("midi encoder 3 1")
        self.shows(app, "follow_finger_shown.png")
        app.send(*["touch down %d %.2f %.2f" % (slot, x, y) for slot, (x, y) in enumerate(FINGERS)])
        self.shows(app, "follow_finger_five_touches.png")
        app.send(*["touch up %d" % slot for slot in range(len(FINGERS))])
        self.shows(app, "follow_finger_question.png")
        status, _ = app.quit_and_wait()
        self.assertEqual(status, 0, app.output)
        self.assertIn("LCTPTestView starts listening to encoder", app.output)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
