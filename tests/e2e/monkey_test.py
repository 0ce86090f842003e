#!/usr/bin/env python3
"""The random operator's own test (monkey.py on this tree's KD31TestApp-sim):
a run whose application stops answering (stopped with SIGSTOP while it runs)
fails with that reason within the report bound, keeps its replay and leaves
no application behind; a replay of a run sends the same lines, in the same
order, none before its time."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "application"))
import monkey  # noqa: E402
from sim_app_test import end_process  # noqa: E402

BUILD = os.environ["KZ_BUILD_DIR"]
# Bounds that catch a hang of the monkey only: an application's start under
# the sanitizers on a loaded machine, its run and its end.
RUN_BOUND = 300.0
# From the stop to the failure's line: the report bound, the longest a
# report may wait to be asked for, and room for a monkey that a loaded
# machine holds up itself.
STOP_BOUND = monkey.ROUND_TRIP_SECONDS + monkey.REPORT_EVERY[1] + 15.0


class MonkeyRun:
    """monkey.py in a process of its own; its lines as they come."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "monkey.py"), "--build", BUILD] + list(args),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []        # (monotonic time, line)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def wait_line(self, start, bound):
        """The first line starting with start, and when it came."""
        end = time.monotonic() + bound
        while time.monotonic() < end:
            for when, line in list(self.lines):
                if line.startswith(start):
                    return when, line
            if self.proc.poll() is not None and not self._reader.is_alive():
                break
            time.sleep(0.05)
        raise AssertionError("no line %r from the monkey: %s" % (start, self.text()))

    def finish(self, bound=RUN_BOUND):
        return end_process(self.proc, self._reader, bound)

    def text(self):
        return "\n".join(line for _, line in self.lines)


def run_events(path):
    """The run's events of a replay file: (seconds in, lines)."""
    with open(path) as f:
        records = [json.loads(line) for line in f]
    return [(r["t"], r["lines"]) for r in records if "lines" in r and r["phase"] == "run"]


class MonkeyTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_monkey_test_", dir=BUILD)
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def monkey(self, *args):
        run = MonkeyRun(*args)
        self.addCleanup(run.finish)
        return run

    @staticmethod
    def count_lines(path):
        try:
            with open(path) as f:
                return len(f.readlines())
        except FileNotFoundError:
            return 0

    def test_a_stopped_application_fails_the_run_within_the_bound(self):
        out = os.path.join(self.tmp, "stopped")
        run = self.monkey("--seed", "7", "--seconds", "600", "--out", out)
        _, line = run.wait_line("application: pid ", RUN_BOUND)
        pid = int(line.split()[2].rstrip(","))
        # Once it acts: reports have come back.
        trips = os.path.join(out, "round-trips.tsv")
        end = time.monotonic() + RUN_BOUND
        while self.count_lines(trips) < 3:
            self.assertIsNone(run.proc.poll(), run.text())
            self.assertLess(time.monotonic(), end, "no report came back: " + run.text())
            time.sleep(0.05)
        os.kill(pid, signal.SIGSTOP)
        stopped = time.monotonic()
        try:
            when, fail = run.wait_line("FAIL: ", STOP_BOUND + 5)
        finally:
            # A monkey that missed it leaves the application to be ended.
            if run.proc.poll() is None and os.path.exists("/proc/%d" % pid):
                os.kill(pid, signal.SIGCONT)
        self.assertLess(when - stopped, STOP_BOUND, fail)
        print("failed %.1f s after the stop: %s" % (when - stopped, fail), file=sys.stderr, flush=True)
        self.assertRegex(fail, r"^FAIL: no (state|controls) report within %.1f s of the station's own time "
                               r"\(the application is stopped\) \(event \d+, " % monkey.ROUND_TRIP_SECONDS)
        self.assertEqual(run.finish(), 1, run.text())
        self.assertFalse(os.path.exists("/proc/%d" % pid), "the stopped application was left behind")
        # The replay holds what was sent, the failure last.
        with open(os.path.join(out, "replay.jsonl")) as f:
            records = [json.loads(line) for line in f]
        self.assertEqual(records[0]["kind"], "header")
        self.assertEqual(records[-1], {"kind": "result", "result": fail})
        self.assertTrue(run_events(os.path.join(out, "replay.jsonl")))

    def test_a_replay_sends_the_same_lines_at_their_times(self):
        first = os.path.join(self.tmp, "first")
        self.assertEqual(self.monkey("--seed", "3", "--seconds", "8", "--out", first).finish(), 0)
        original = run_events(os.path.join(first, "replay.jsonl"))
        again = os.path.join(self.tmp, "again")
        run = self.monkey("--replay", os.path.join(first, "replay.jsonl"), "--out", again)
        self.assertEqual(run.finish(), 0, run.text())
        replayed = run_events(os.path.join(again, "replay.jsonl"))
        self.assertGreater(len(original), 20)
        self.assertEqual([lines for _, lines in replayed], [lines for _, lines in original])
        late = [b - a for (a, _), (b, _) in zip(original, replayed)]
        self.assertGreaterEqual(min(late), -0.0001, "a line went before its time")  # times kept to 0.1 ms
        print("%d events replayed, at most %.3f s after their times" % (len(original), max(late)),
              file=sys.stderr, flush=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
