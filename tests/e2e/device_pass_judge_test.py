#!/usr/bin/env python3
"""The device pass's verdict on the state a pass ends with (no application)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from device_pass import PAGES, SERIAL_SCAN, State, judge_state  # noqa: E402

TOP = "viewDevice/tabControl/pageHolder/"
SCANNED = SERIAL_SCAN[-15:]


def page(group, name):
    return TOP + group + "/tabControl/pageHolder/" + name


def passed_device():
    """Every test page, its group and the device view Passed; the
    diagnostic and calibration tabs untested, as a pass leaves them."""
    results = {"viewDevice": "Passed"}
    for group, names in PAGES.items():
        results[TOP + group] = "Passed"
        for name in names:
            results[page(group, name)] = "Passed"
    results[page("ui", "switchTest") + "/footSwitchGroup/footSwitch01"] = "Passed"
    results[TOP + "diagnostic"] = "Untested"
    results[page("diagnostic", "gpioTest")] = "Untested"
    results[TOP + "calibration"] = "Untested"
    return results


def faulty_device():
    """The faulty board's end: its three pages and those above them Failed,
    no scan, so the serial page and the system tabs wait."""
    results = passed_device()
    for group, name in (("ui", "ledTest"), ("device", "ioTest"), ("device", "audioQualityTest")):
        results[page(group, name)] = "Failed"
        results[TOP + group] = "Failed"
    results["viewDevice"] = "Failed"
    results[page("system", "serialTest")] = "Untested"
    results[TOP + "system"] = "Untested"
    # Inside a failing page either verdict may stand.
    results[page("device", "audioQualityTest") + "/tabControl/pageHolder/configuration2"] = "Passed"
    return results


def state(results, serial=SCANNED, ready=False):
    return State({"modules": [{"path": p, "result": r} for p, r in results.items()],
                  "serial": {"found": True, "ready": ready}, "board": {"serial": serial}})


def changed(results, **changes):
    """results with each change: a key is GROUP__PAGE, GROUP or view (the
    device view), its value the new result."""
    out = dict(results)
    for key, value in changes.items():
        if key == "view":
            out["viewDevice"] = value
        elif "__" in key:
            out[page(*key.split("__"))] = value
        else:
            out[TOP + key] = value
    return out


class Judge(unittest.TestCase):
    def test_verdicts(self):
        good, faulty = passed_device(), faulty_device()
        cases = [
            # (what, board, state, the problems' texts, each a part of one problem)
            ("the good board's end", "good", state(good), []),
            ("a good board's page failed", "good", state(changed(good, ui__ledTest="Failed")),
             ["ledTest is Failed, expected Passed"]),
            ("a good board's page still testing", "good", state(changed(good, device__mediaTest="Testing")),
             ["mediaTest is Testing, expected Passed"]),
            ("a good board's group not passed", "good", state(changed(good, system="Untested")),
             ["pageHolder/system is Untested, expected Passed"]),
            ("the device view not passed", "good", state(changed(good, view="Failed")),
             ["viewDevice is Failed, expected Passed"]),
            ("a switch inside a page", "good",
             state({**good, page("ui", "switchTest") + "/footSwitchGroup/footSwitch01": "Failed"}),
             ["footSwitch01 is Failed, expected Passed"]),
            # The serial page is judged for itself, whatever page comes before it.
            ("the serial page not programmed", "good", state(changed(good, system__serialTest="Untested")),
             ["serialTest is Untested, expected Passed"]),
            ("the serial page first in the report", "good",
             state({"viewDevice": "Passed", TOP + "system": "Passed", page("system", "serialTest"): "Failed"}),
             ["serialTest is Failed, expected Passed"]),
            ("the serial page alone in the report", "good", state({page("system", "serialTest"): "Passed"}), []),
            ("the scan not kept by the board", "good", state(good, serial="SIM000000000000"),
             ["keeps the serial"]),
            ("diagnostic and calibration tabs hold no verdict", "good",
             state(changed(good, diagnostic="Failed", calibration="Testing")), []),
            ("the faulty board's end", "faulty", state(faulty, serial="SIM000000000000"), []),
            ("a faulty page passed", "faulty", state(changed(faulty, ui__ledTest="Passed")),
             ["ledTest is Passed, expected Failed"]),
            ("a faulty page's group passed", "faulty", state(changed(faulty, device="Passed")),
             ["pageHolder/device is Passed, expected Failed"]),
            ("a good page of the faulty board failed", "faulty", state(changed(faulty, ui__potTest="Failed")),
             ["potTest is Failed, expected Passed"]),
            ("a page without a fault not passed", "faulty", state(changed(faulty, system__rtcTest="Untested")),
             ["rtcTest is Untested, expected Passed"]),
            ("a scan offered on a failing board", "faulty", state(faulty, ready=True),
             ["a scan is offered on a failing board"]),
            ("a failing page missing", "faulty",
             state({p: r for p, r in faulty.items() if not p.endswith("/ioTest")}),
             ["the state lists no page ioTest"]),
            ("no modules at all", "good", state({}), ["the state lists no test modules"]),
        ]
        for what, board, given, wanted in cases:
            with self.subTest(what):
                problems = judge_state(given, board)
                self.assertEqual(len(problems), len(wanted), problems)
                for text, problem in zip(wanted, problems):
                    self.assertIn(text, problem)


if __name__ == "__main__":
    unittest.main()
