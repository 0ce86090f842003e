#!/usr/bin/env python3
"""The control FIFO lines a device-pass script uses beyond input, through
KD31TestApp-sim: "state" and "controls" reports, a tap where "controls"
places a tab, the board's faults and the product card's cabling; the whole
skin made without an assertion."""

import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test  # noqa: E402  (SimApp, wait_for, the build paths)

TABS = "mainControl/viewDevice/tabControl/buttonHolder/"
PAGES = "mainControl/viewDevice/tabControl/pageHolder/"


class SimBoardLinesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_simlines_", dir=sim_app_test.BUILD)
        self.run_dir = os.path.join(self.tmp, "run")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.count = 0

    def tearDown(self):
        while sim_app_test.STARTED:
            sim_app_test.STARTED.pop().finish()
        if not os.environ.get("KZ_KEEP_RUN"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def report(self, app, kind):
        """Asks for a report until one is written (the first requests may
        come before the application runs) and reads it."""
        self.count += 1
        name = "%s-%d.json" % (kind, self.count)
        path = os.path.join(self.run_dir, name)
        while not os.path.exists(path):
            app.assert_running()
            app.send("%s %s" % (kind, name))
            sim_app_test.wait_for(lambda: os.path.exists(path) or app.proc.poll() is not None, "the " + kind, 40)
        with open(path) as f:
            return json.load(f)

    def showing(self, app):
        return {c["path"]: c for c in self.report(app, "controls")["controls"]}

    def test_reports_a_tap_where_controls_places_it_faults_and_cables(self):
        app = sim_app_test.SimApp(self.run_dir, home=self.home)
        app.screenshot("up.png")
        app.wait_until_started()

        state = self.report(app, "state")
        paths = [m["path"] for m in state["modules"]]
        self.assertEqual(paths[0], "viewDevice")
        for page in ("ui", "device", "system"):
            self.assertIn("viewDevice/tabControl/pageHolder/" + page, paths)
        self.assertTrue(any(p.endswith("/ledTest") for p in paths), paths)
        names = {"Untested": 0, "Failed": 1, "Passed": 2, "Testing": 3, "Inconclusive": 4}
        for module in state["modules"]:
            self.assertEqual(names[module["result"]], module["code"], module)
        self.assertEqual(state["modules"][0]["result"], "Untested")
        self.assertTrue(state["serial"]["found"])
        self.assertFalse(state["serial"]["ready"])
        leds = state["board"]["leds"]
        self.assertEqual([led["led"] for led in leds], list(range(12)))
        self.assertFalse(any(led["stuck"] for led in leds))
        self.assertEqual(state["board"]["serial"], "SIM000000000000")
        self.assertEqual(len(state["board"]["manufacturingData"]), 32)
        self.assertEqual(set(state["cards"]), {"QB17", "TN61", "LOOP", "UAC2Gadget"})
        for card in state["cards"].values():
            self.assertEqual(card["dropouts"], card["misses"] + card["late"])
        self.assertEqual(state["cables"], "default")

        # The device page: the tab buttons inside the screen, the system page
        # hidden until its tab is tapped at the centre "controls" gives.
        report = self.report(app, "controls")
        width, height = report["screen"]
        self.assertEqual((width, height), (1280, 800))
        controls = {c["path"]: c for c in report["controls"]}
        self.assertEqual(controls["mainControl"]["class"], "TestApp.MainControl")
        tab = controls[TABS + "system"]
        self.assertEqual(tab["class"], "TestApp.MultiStateButton.TestAppStatusButton")
        x, y, w, h = tab["rect"]
        self.assertTrue(0 <= x and x + w <= width and 0 <= y and y + h <= height and w > 0 and h > 0, tab)
        self.assertNotIn(PAGES + "system", controls)
        app.send(*sim_app_test.tap_lines(x + w / 2, y + h / 2, screen=(width, height)))
        sim_app_test.wait_for(lambda: PAGES + "system" in self.showing(app), "the system page")
        self.assertNotIn(PAGES + "ui", self.showing(app))

        # Faults and cables: accepted lines change the state, refused ones
        # change nothing and are reported.
        app.send("fault led 4 stuck", "fault led 12 stuck", "fault led 4 loose", "fault loopback drop 3",
                 "fault loopback ok", "fault loopback drop -1", "cables qb17-cables-xlr", "cables nosuch",
                 "cables ../default")
        state = self.report(app, "state")
        self.assertEqual([led["stuck"] for led in state["board"]["leds"]], [i == 4 for i in range(12)])
        self.assertEqual(state["cables"], "qb17-cables-xlr")
        app.send("fault led 4 ok")
        state = self.report(app, "state")
        self.assertFalse(any(led["stuck"] for led in state["board"]["leds"]))
        # Only a command the application runs, on its own or inside its
        # scripts, can be made to hang; another name is refused with why.
        app.send("fault tool uname hang", "fault tool Vestrel hang", "fault tool nosuch hang", "fault tool ls hang",
                 "fault tool ifconfig hang", "fault tool echo hang", "fault tool vestrel hang", "fault tool uname HANG")
        state = self.report(app, "state")
        self.assertEqual(state["board"]["hangingTools"], ["Vestrel", "ls", "uname"])
        self.assertEqual(state["board"]["hungCalls"], 0)
        app.send("fault tool uname ok", "fault tool Vestrel ok", "fault tool ls ok")
        self.assertEqual(self.report(app, "state")["board"]["hangingTools"], [])
        # A chattering tool is no hanging one; "ok" quiets it.
        app.send("fault tool uname chatty", "fault tool Vestrel hang", "fault tool Vestrel chatty")
        state = self.report(app, "state")
        self.assertEqual((state["board"]["chattyTools"], state["board"]["hangingTools"]), (["Vestrel", "uname"], []))
        app.send("fault tool uname ok", "fault tool Vestrel ok")
        self.assertEqual(self.report(app, "state")["board"]["chattyTools"], [])

        status, _ = app.quit_and_wait()
        self.assertEqual(status, 0, app.output)
        # Every class of the skin is registered and the main control with all
        # its pages is made without an assertion.
        self.assertEqual([line for line in app.output.splitlines()
                          if "Assertion failure" in line or line.endswith(" not registered.")], [])
        refused = sorted(line for line in app.output.splitlines() if line.startswith("control: cannot use the line"))
        runs = ("it runs Vestrel, cat, chrt, fw_printenv, fw_setenv, grep, ilitekv1.1, ip, ln, ls, mkdir, modprobe, "
                "mount, poweroff, ps, rm, rmdir, sed, sh, sleep, umount, uname")
        self.assertEqual(refused, sorted(['control: cannot use the line "%s"' % line for line in (
            "fault led 12 stuck", "fault led 4 loose", "fault loopback drop -1", "cables nosuch",
            "cables ../default")] + [
            'control: cannot use the line "fault tool nosuch hang": the application runs no command named nosuch (%s)'
            % runs,
            'control: cannot use the line "fault tool ifconfig hang": the application runs no command named ifconfig '
            '(%s)' % runs,
            'control: cannot use the line "fault tool echo hang": echo is the shell\'s own, never a command of its own '
            '(a fault of sh holds the scripts)',
            # A command's name is case-sensitive; the fault word is lower case, as every word of a line.
            'control: cannot use the line "fault tool vestrel hang": the application runs no command named vestrel: '
            'a command\'s name is case-sensitive (it runs Vestrel)',
            'control: cannot use the line "fault tool uname HANG": the fault is written in lower case: hang']))

    def test_controls_report_gives_what_a_tap_reaches_and_every_window(self):
        app = sim_app_test.SimApp(self.run_dir, home=self.home)
        app.wait_until_started()
        ui = PAGES + "ui/tabControl/"
        display = ui + "pageHolder/displayTest"
        overlay = "mainControl/displayTest"

        def tap(control):
            x, y, w, h = control["rect"]
            app.send(*sim_app_test.tap_lines(x + w / 2, y + h / 2))

        def wait_showing(condition, what):
            found = []
            sim_app_test.wait_for(lambda: found.append(self.showing(app)) or condition(found[-1]), what)
            return found[-1]

        tap(self.showing(app)[ui + "buttonHolder/displayTest"])
        shown = wait_showing(lambda c: display in c and c[display]["enabled"] and c[display]["focus"],
                             "the display page to listen")
        tabs = [path for path in shown if path.startswith(TABS) or path.startswith(ui + "buttonHolder/")]
        self.assertTrue(tabs and all(shown[path]["enabled"] for path in tabs), tabs)

        # The first image covers the whole screen: a tap anywhere lands on
        # it, so nothing under it is given as taking a tap.
        app.send("midi encoder 3 1")
        shown = wait_showing(lambda c: overlay in c, "the first test image")
        self.assertEqual(shown[overlay]["rect"], [0, 0, 1280, 800])
        self.assertTrue(shown[overlay]["enabled"])
        self.assertEqual([path for path in tabs if shown[path]["enabled"]], [])
        # A tap on a tab's middle indeed chooses nothing: the image stays.
        tap(shown[TABS + "system"])
        reports = []
        sim_app_test.wait_for(lambda: reports.append(self.report(app, "controls"))
                              or reports[-1]["input"]["taken"] >= reports[-1]["input"]["queued"], "the tap handled")
        shown = {c["path"]: c for c in reports[-1]["controls"]}
        self.assertIn(overlay, shown)
        self.assertNotIn(PAGES + "system", shown)
        # Once the four images are over, the tabs take taps again.
        for _ in range(4):
            app.send("midi encoder 3 1")
        shown = wait_showing(lambda c: overlay not in c and display + "/manualVerificationTest/passButton" in c,
                             "the verdict panel")
        self.assertTrue(all(shown[path]["enabled"] for path in tabs))
        self.assertEqual(app.quit_and_wait()[0], 0, app.output)

        # The start-up error box is a window of the report with its button,
        # and a tap where the report places the button closes it.
        exe = sim_app_test.app_with_resources(os.path.join(self.tmp, "broken"),
                                              lambda r: os.remove(os.path.join(r, "Skins.xml")))
        self.run_dir = os.path.join(self.tmp, "broken", "run")
        app = sim_app_test.SimApp(self.run_dir, exe=exe, home=self.home)
        report = self.report(app, "controls")
        self.assertEqual(report["screen"], [1280, 800])
        self.assertEqual(len(report["windows"]), 1, report)
        box = report["windows"][0]
        self.assertTrue(box["modal"] and box["takesInput"], box)
        self.assertEqual(box["title"], "Error")
        controls = {c["path"]: c for c in report["controls"]}
        self.assertIn("encountered problems during startup", controls["Error"]["text"])
        button = controls["Error/OK"]
        self.assertEqual((button["class"], button["text"], button["enabled"]), ("juce.Button", "OK", True))
        tap(button)
        self.assertEqual(app.wait(), 3, app.output)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
