#!/usr/bin/env python3
"""KD31TestApp-sim through its control FIFO: each way the selection moves to
a page (a tab tapped, a page passing, a group passing, the reset button)
leaves the page shown selected, its tab drawn selected, and listening at
once: the operator's next action on it takes effect. A move that shows a
wait box shows it once."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402

DEVICE = "viewDevice"
STEP = 60.0  # one step on a loaded machine under the sanitizers
# The GPIO page's phantom power line as the board's sysfs file.
PHANTOM_LINE = ("board", "sys", "class", "gpio", "gpio67", "value")
WAIT_BOX = "Phantom power switched off: waiting"


class Operator:
    """The FIFO's reports and taps by control path, for a sim.PageAppTest."""
    def controls(self):
        return self.app.report("controls", STEP)["controls"]

    def state(self):
        return self.app.report("state", STEP)

    def result(self, suffix):
        for module in self.state()["modules"]:
            if module["path"].endswith("/" + suffix):
                return module["result"]
        return None

    def find(self, suffix, controls=None):
        found = [c for c in (controls or self.controls()) if ("/" + c["path"]).endswith("/" + suffix)]
        return min(found, key=lambda c: len(c["path"])) if found else None

    def wait_control(self, suffix):
        box = []
        sim.wait_for(lambda: box.append(self.find(suffix)) or (box[-1] and box[-1]["enabled"]),
                     "the control " + suffix, STEP)
        return box[-1]

    def tap(self, suffix):
        x, y, w, h = self.wait_control(suffix)["rect"]
        self.app.send(*sim.tap_lines(x + w / 2, y + h / 2))

    def top_tab(self, name):
        return DEVICE + "/tabControl/buttonHolder/" + name

    def page(self, group, name):
        return "/".join([DEVICE, "tabControl", "pageHolder", group, "tabControl", "pageHolder", name])

    def tab(self, group, name):
        return "/".join([DEVICE, "tabControl", "pageHolder", group, "tabControl", "buttonHolder", name])

    def phantom_line(self):
        with open(os.path.join(self.app.run_dir, *PHANTOM_LINE)) as f:
            return f.read().strip()


class PageMovesTest(Operator, sim.PageAppTest):
    PREFIX = "kz_moves_"

    # -- what every move must leave

    def expect_shown_listening(self, group, name, act, effect, what):
        """The page shows, it and its group's tab are drawn selected (a tab
        button's look is its page's result plus 4 when selected), and one
        act takes effect without a tab tap first."""
        controls = self.controls()
        shown = self.find(self.page(group, name), controls)
        self.assertIsNotNone(shown, "%s: the page %s does not show" % (what, name))
        self.assertTrue(shown["enabled"], "%s: the page %s shows disabled" % (what, name))
        for tab in (self.top_tab(group), self.tab(group, name)):
            self.assertGreaterEqual(self.find(tab, controls)["look"], 4, "%s: %s not drawn selected" % (what, tab))
        act()
        sim.wait_for(effect, "%s: the operator's action on %s to take effect" % (what, name), STEP)

    def gpio_toggle_works(self, what):
        before = self.phantom_line()
        self.expect_shown_listening(
            "diagnostic", "gpioTest",
            lambda: self.tap(self.page("diagnostic", "gpioTest") + "/togglePhantomPowerButton"),
            lambda: self.phantom_line() != before, what)

    # -- the moves

    def test_a_tab_tap(self):
        self.tap(self.top_tab("system"))
        self.wait_control(self.page("system", "memoryTest"))
        self.tap(self.top_tab("diagnostic"))
        self.wait_control(self.page("diagnostic", "gpioTest"))
        self.gpio_toggle_works("the diagnostic tab tapped")

    def test_a_group_passing(self):
        """The system group passes (its serial page does not count) and the
        selection moves on to the diagnostic group, as after the serial
        scan: the page the operator last chose there shows, listening."""
        self.tap(self.top_tab("diagnostic"))
        self.tap(self.tab("diagnostic", "audioRoutingTest"))
        routing = self.page("diagnostic", "audioRoutingTest")
        self.wait_control(routing)
        self.tap(self.top_tab("system"))
        memory = self.page("system", "memoryTest")
        self.tap(memory + "/startTestButton")
        sim.wait_for(lambda: self.result("memoryTest") == "Passed", "the memory test to pass", 300)
        for name in ("rtcTest", "versionTest"):
            self.tap(self.tab("system", name))
            self.tap(self.page("system", name) + "/manualVerificationTest/passButton")
            sim.wait_for(lambda n=name: self.result(n) == "Passed", name + " to pass", STEP)
        sim.wait_for(lambda: self.find(self.top_tab("diagnostic"))["look"] >= 4, "the diagnostic group", STEP)
        cell = routing + "/audioRoutingPanel/routingPanel/routingButton-00-00"
        self.expect_shown_listening("diagnostic", "audioRoutingTest", lambda: self.tap(cell),
                                    lambda: self.find(cell)["text"] == "X", "the system group passed")

    def test_a_reset(self):
        self.tap(self.top_tab("diagnostic"))
        self.wait_control(self.page("diagnostic", "gpioTest"))
        self.tap(DEVICE + "/resetButton")
        self.gpio_toggle_works("the reset button")

    def phantom(self, suffix=""):
        return self.page("device", "phantomPowerTest") + suffix

    def test_moves_through_the_wait_box(self):
        """Phantom power switched on, then the operator leaves its page: the
        wait box opens over it during the move, once, and when it ends the
        page moved to shows selected with its tabs, and takes the next tap."""
        on = self.phantom("/tabControl/pageHolder/phantomPowerOnTest")
        off = self.phantom("/tabControl/pageHolder/phantomPowerOffTest")
        memory = self.page("system", "memoryTest")
        aux = self.page("device", "audioAuxTest")
        # (move, the tap that makes it, page, its tabs, the act, its effect)
        cases = (
            ("a sub-tab", self.tab("device", "audioAuxTest"), aux,
             (self.top_tab("device"), self.tab("device", "audioAuxTest")),
             aux + "/manualVerificationTest/passButton", lambda: self.result("audioAuxTest") == "Passed"),
            ("a top tab", self.top_tab("system"), memory,
             (self.top_tab("system"), self.tab("system", "memoryTest")),
             memory + "/startTestButton", lambda: self.result("memoryTest") != "Untested"),
            ("the on page's pass", on + "/manualVerificationTest/passButton", off,
             (self.top_tab("device"), self.tab("device", "phantomPowerTest"),
              self.phantom("/tabControl/buttonHolder/phantomPowerOffTest")),
             off + "/manualVerificationTest/passButton", lambda: self.result("phantomPowerOffTest") == "Passed"),
        )
        for what, move, page, tabs, act, effect in cases:
            with self.subTest(what):
                self.tap(self.top_tab("device"))
                self.tap(self.tab("device", "phantomPowerTest"))
                self.tap(self.phantom("/tabControl/buttonHolder/phantomPowerOnTest"))
                self.tap(on + "/enablePhantomPowerButton")
                sim.wait_for(lambda: self.phantom_line() == "1", "phantom power on", STEP)
                mark = len(self.app.output_so_far())
                self.tap(move)
                sim.wait_for(lambda: self.find("timeoutLabel"), "the wait box", STEP)
                sim.wait_for(lambda: self.find("timeoutLabel") is None, "the wait box to end", 120)
                controls = self.controls()
                shown = self.find(page, controls)
                self.assertIsNotNone(shown, "%s: the page does not show" % what)
                self.assertTrue(shown["enabled"], "%s: the page shows disabled" % what)
                for tab in tabs:
                    self.assertGreaterEqual(self.find(tab, controls)["look"], 4, "%s: %s not drawn selected" % (what, tab))
                self.tap(act)
                sim.wait_for(effect, "%s: the first tap after the box to take effect" % what, STEP)
                self.assertEqual(1, self.app.output_so_far()[mark:].count(WAIT_BOX), "%s: one wait box" % what)


if __name__ == "__main__":
    unittest.main(verbosity=2)
