#!/usr/bin/env python3
"""Where the device pass expects the selection once a page has passed."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from device_pass import State, moved_to  # noqa: E402

TOP = "viewDevice/tabControl/pageHolder/"


def state(results):
    """A state report of the device view from (path below it, result) pairs."""
    return State({"modules": [{"path": "viewDevice", "result": results.get("", "Untested")}]
                  + [{"path": TOP + p, "result": r} for p, r in results.items() if p]})


def group(name, pages):
    return {name + "/tabControl/pageHolder/" + p: r for p, r in pages.items()}


class MovedTo(unittest.TestCase):
    def test_moves(self):
        ui_done = {"ui": "Passed", **group("ui", {"switchTest": "Passed", "ctpTest": "Passed"})}
        cases = [
            # The next page of the same tabs that has not passed.
            ({"ui": "Testing", **group("ui", {"switchTest": "Passed", "encoderTest": "Untested"})},
             "switchTest", TOP + "ui/tabControl/pageHolder/encoderTest"),
            # Passed pages are passed over.
            ({"ui": "Testing", **group("ui", {"a": "Passed", "b": "Passed", "c": "Failed"})},
             "a", TOP + "ui/tabControl/pageHolder/c"),
            # The last page of a group that passed: the next group.
            ({**ui_done, "device": "Untested", **group("device", {"ioTest": "Untested"})},
             "ctpTest", TOP + "device"),
            # The last page of a group that did not pass: nothing moves.
            ({"ui": "Failed", **group("ui", {"ledTest": "Failed", "ctpTest": "Passed"})}, "ctpTest", None),
            # A group that passes without its last page moves both: the top
            # tabs' move is the one that shows.
            ({"system": "Passed", **group("system", {"versionTest": "Passed", "serialTest": "Untested"}),
              "diagnostic": "Untested"}, "versionTest", TOP + "diagnostic"),
            # ... and with nothing after it on top, the group's own move shows.
            ({"system": "Passed", **group("system", {"versionTest": "Passed", "serialTest": "Untested"})},
             "versionTest", TOP + "system/tabControl/pageHolder/serialTest"),
            # A page not in the report.
            ({"ui": "Untested"}, "nowhere", None),
        ]
        for results, name, wanted in cases:
            with self.subTest(name=name, wanted=wanted):
                self.assertEqual(moved_to(state(results), name), wanted)


if __name__ == "__main__":
    unittest.main()
