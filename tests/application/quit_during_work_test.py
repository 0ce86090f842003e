#!/usr/bin/env python3
"""KD31TestApp-sim quit while a page's work is under way: each page that
starts threaded or timed work is opened as an operator opens it (its top tab,
then its own tab, found in the FIFO's "controls" report), its work started
and seen running (a log line or a report value), and then the run is ended by
the stand's "quit", the F4 key or the power key. The run must end by itself
with status 0 within a bound a loaded machine meets, without a sanitizer
report or a JUCE assertion, and leave no process of its own behind.

One application per case; cases run a few at a time (KZ_QUIT_JOBS, 3 by
default) so the whole stays short under the sanitizers. KZ_QUIT_CASES=a,b
runs the cases whose names hold a or b; KZ_QUIT_LOGS=DIR keeps each run's
output there."""

import ctypes
import os
import re
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402

DEVICE = "viewDevice"
# From the exit's command to the process's end: bounds that catch a hang with
# room to spare under ThreadSanitizer on a loaded two-core machine, not a
# measure of speed. The power key's run ends after its shutdown panel's own
# wait.
QUIT_SECONDS = 60.0
POWER_SECONDS = 90.0
REPORTS = ("ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer", "ThreadSanitizer",
           "JUCE Assertion", "Leaked objects detected", "LeakedObjectDetector",
           # A thread let go (a job no stop reached) that outlived the run.
           "let go still running at the application's end")
STEP = 60.0  # one step of a case (a page to show, work to start) on a loaded machine under the sanitizers
# Work that must have ended before the process did, as (what, pattern of
# its start, pattern of its end) over the log's lines: a test the engine
# started, a sound card a page streams from (the page's own client, and the
# audio manager the audio tests use).
ENDS = (
    # A run the quit ended gives no verdict: it ends "Aborted TID_...".
    ("test", re.compile(r"^Started (TID_\w+)$"), re.compile(r"^(?:Completed (TID_\w+): |Aborted (TID_\w+)$)")),
    ("stream", re.compile(r"^(.+): Audio streaming start result: 0$"), re.compile(r"^(.+): Stopping audio streaming$")),
    ("card", re.compile(r"^()Audio streaming start result: 0x00000000$"), re.compile(r"^()Audio streaming stopped$")),
)

# Orphans of an application's children come to this process, so that a
# child left running is seen after its parent has gone.
PR_SET_CHILD_SUBREAPER = 36
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


# Held while an application starts, so that one just forked is known as an
# application, not taken for another's orphan.
STARTING = threading.Lock()


def unended(out):
    """The work the log shows started more often than ended."""
    counts = {}
    for line in out.splitlines():
        for what, start, end in ENDS:
            for pattern, step in ((start, 1), (end, -1)):
                found = pattern.match(line)
                if found:
                    key = (what, next(g for g in found.groups() if g is not None) if found.groups() else "")
                    counts[key] = counts.get(key, 0) + step
    return ["%s %s" % key for key, count in sorted(counts.items()) if count > 0]


def children_of(pid):
    """Pids whose parent is pid (none that has ended and been reaped)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


class Operator:
    """Acts on one application through its FIFO as the operator and the
    stand do."""

    def __init__(self, app):
        self.app = app

    def log_mark(self):
        return len(self.app.output_so_far())

    def logged_since(self, mark, text, count=1):
        return self.app.output_so_far()[mark:].count(text) >= count

    def wait_log(self, mark, text, count=1):
        sim.wait_for(lambda: self.logged_since(mark, text, count) or self.app.proc.poll() is not None,
                     repr(text), STEP)
        self.app.assert_running()
        assert self.logged_since(mark, text, count), "no %r in the log" % text

    def report(self, verb):
        return self.app.report(verb, STEP)

    def controls(self):
        return self.report("controls")["controls"]

    def state(self):
        return self.report("state")

    def find(self, suffix):
        """The showing control whose path ends with suffix (the shortest
        such path), or None."""
        found = [c for c in self.controls() if ("/" + c["path"]).endswith("/" + suffix)]
        return min(found, key=lambda c: len(c["path"])) if found else None

    def wait_control(self, suffix, usable=True):
        def ready():
            found = self.find(suffix)
            return found if found and (found["enabled"] or not usable) else None
        result = []
        sim.wait_for(lambda: result.append(ready()) or result[-1], "the control " + suffix, STEP)
        return result[-1]

    def tap(self, suffix):
        x, y, w, h = self.wait_control(suffix)["rect"]
        self.touch_at(x + w / 2, y + h / 2)

    def touch_at(self, x, y):
        self.app.send(*sim.tap_lines(x, y))

    def open(self, top, page):
        """Taps the top tab, then the page's tab; again when a tap was lost
        (a selection still settling), until the page shows."""
        chain = [DEVICE, "tabControl", "pageHolder", top]
        path = "/".join(chain + ["tabControl", "pageHolder", page])
        end = time.monotonic() + STEP
        while True:
            if self.find("/".join(chain)) is None:
                self.tap(DEVICE + "/tabControl/buttonHolder/" + top)
                self.wait_control("/".join(chain), usable=False)
            self.tap("/".join(chain + ["tabControl", "buttonHolder", page]))
            try:
                sim.wait_for(lambda: self.find(path) is not None, "the page " + path, 3)
                return path
            except AssertionError:
                self.app.assert_running()
                if time.monotonic() > end:
                    raise


# What starts each page's work and what shows it runs. start(op, page, mark)
# acts; under_way(op, page, mark) returns once the work is seen running.
def tap_start(op, page, mark):
    op.tap(page + "/startTestButton")


def logged(text, count=1):
    return lambda op, page, mark: op.wait_log(mark, text, count)


def nothing(op, page, mark):
    pass


def encoder_step(op, page, mark):
    op.app.send("midi encoder 3 1")


def leds_lit(op, page, mark):
    """The LED test's step has gone out to the board: some LED is on."""
    def lit():
        return any(led["red"] or led["green"] or led["blue"] for led in op.state()["board"]["leds"])
    sim.wait_for(lambda: (op.app.send("midi encoder 3 1") or lit()), "an LED lit by the test", STEP)


def display_stepped(op, page, mark):
    """Steps until the first test image covers the screen (a control of its
    own over the main control's pages)."""
    def image_shows():
        op.app.send("midi encoder 3 1")
        return any(c["path"] == "mainControl/displayTest" for c in op.controls())
    sim.wait_for(image_shows, "a test image over the screen", STEP)


FINGERS = ((0.15, 0.40), (0.55, 0.45), (0.88, 0.62))


def fingers_down(op, page, mark):
    """One step up shows the follow-finger test; the fingers touch it."""
    op.app.send("midi encoder 3 1")
    op.wait_control("followFingerTest/instructionsLabel", usable=False)
    op.app.send(*["touch down %d %.2f %.2f" % (slot, x, y) for slot, (x, y) in enumerate(FINGERS)])


def fingers_followed(op, page, mark):
    sim.wait_for(lambda: op.find("followFingerTest/finger%d" % len(FINGERS)) is not None,
                 "a marker under each finger", STEP)


def set_clock(op, page, mark):
    op.tap(page + "/setDateTimeButton")


def clock_set(op, page, mark):
    sim.wait_for(lambda: (op.find(page + "/setResultLabel") or {}).get("text"), "the clock's set result", STEP)


def choose_row(op, combo, text):
    """Opens the field's list by a tap and taps its row showing text."""
    op.tap(combo)
    def row():
        for c in op.controls():
            if ("/" + combo + "/listBox/ItemControl") in ("/" + c["path"]) and c["text"] == text:
                return c
        return None
    found = []
    sim.wait_for(lambda: found.append(row()) or found[-1], "the row %s of %s" % (text, combo), STEP)
    x, y, w, h = found[-1]["rect"]
    op.touch_at(x + w / 2, y + h / 2)
    sim.wait_for(lambda: (op.find(combo) or {}).get("text") == text, "%s to show %s" % (combo, text), STEP)


def set_impossible_date(op, page, mark):
    """June 31st: the month by touch, the day's last row by the arrow keys."""
    choose_row(op, page + "/setDatePanel/month", "6")
    day = page + "/setDatePanel/day"
    op.tap(day)
    op.wait_control(day + "/listBox", usable=False)
    op.app.send(*(["key 108"] * 31 + ["key 28"]))
    sim.wait_for(lambda: (op.find(day) or {}).get("text") == "31", "the day 31", STEP)
    op.tap(page + "/setDateTimeButton")


def date_refused(op, page, mark):
    sim.wait_for(lambda: "refused" in (op.find(page + "/setResultLabel") or {}).get("text", ""),
                 "the clock's refusal", STEP)


def open_month_list(op, page, mark):
    op.tap(page + "/setDatePanel/month")


def month_list_shows(op, page, mark):
    op.wait_control(page + "/setDatePanel/month/listBox", usable=False)


# (name, top tab, page tab, start, under way, exit: "quit", "F4" or "power")
CASES = (
    ("I/O test sequence", "device", "ioTest", tap_start, logged("Started TID_"), "quit"),
    ("media test", "device", "mediaTest", tap_start, logged("Started TID_MEDIA"), "quit"),
    ("memory test", "system", "memoryTest", tap_start, logged("Trying to allocate"), "F4"),
    ("manual audio streaming", "device", "audioAuxTest", nothing, logged("Audio streaming start result: 0"),
     "quit"),
    ("audio routing streams", "diagnostic", "audioRoutingTest", nothing,
     logged("Audio streaming start result: 0", 2), "power"),
    ("system info command", "diagnostic", "systemInfo", nothing, logged("Starting command:"), "quit"),
    ("RGB LED calibration", "calibration", "rgbLEDCalibration", nothing, logged("Entering: LMidiComm"), "quit"),
    ("LED test sequence", "ui", "ledTest", encoder_step, leds_lit, "quit"),
    ("display test", "ui", "displayTest", nothing, display_stepped, "quit"),
    ("touch panel follows fingers", "ui", "ctpTest", fingers_down, fingers_followed, "quit"),
    ("clock set", "system", "rtcTest", set_clock, clock_set, "quit"),
    # The operator's impossible date is no program fault: no assertion line.
    ("clock refused date", "system", "rtcTest", set_impossible_date, date_refused, "quit"),
    # The open list has the keys: the exit key still goes through.
    ("clock field list open", "system", "rtcTest", open_month_list, month_list_shows, "F4"),
)


class QuitDuringWorkTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_quitwork_", dir=sim.BUILD)

    def tearDown(self):
        while sim.STARTED:
            sim.STARTED.pop().finish()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_case(self, name, top, page, start, under_way, how):
        """The case's failure text, None when it passed."""
        root = os.path.join(self.tmp, name.replace(" ", "_").replace("/", "_"))
        home = os.path.join(root, "home")
        os.makedirs(home)
        with STARTING:
            app = sim.SimApp(os.path.join(root, "run"), home=home)
        op = Operator(app)
        try:
            app.wait_until_started()
            # Pages that start their work when they open log it during the open.
            mark = op.log_mark()
            path = op.open(top, page)
            start(op, path, mark)
            under_way(op, path, mark)
            children = children_of(app.proc.pid)
            app.send({"quit": "quit", "F4": "key 62", "power": "key 116"}[how])
            began = time.monotonic()
            bound = POWER_SECONDS if how == "power" else QUIT_SECONDS
            try:
                status = app.wait(bound)
            except Exception:
                return "%s: still running %.0f s after %s\n%s" % (name, bound, how, app.finish()[-3000:])
            seconds = time.monotonic() - began
        except AssertionError as e:
            return "%s: %s\n%s" % (name, e, app.finish()[-3000:])
        out = app.output
        if os.environ.get("KZ_QUIT_LOGS"):
            with open(os.path.join(os.environ["KZ_QUIT_LOGS"], os.path.basename(root) + ".log"), "w") as f:
                f.write(out)
        problems = []
        if status != 0:
            problems.append("status %s" % status)
        problems += ["%r in the output" % r for r in REPORTS if r in out]
        problems += ["%s still running at the end" % w for w in unended(out)]
        # The other cases' applications are this process's children too.
        with STARTING:
            apps = {a.proc.pid for a in list(sim.STARTED)}
            orphans = [pid for pid in children_of(os.getpid()) if pid not in apps]
        for pid in orphans:
            try:
                os.waitpid(pid, os.WNOHANG)  # one that has ended is no longer there
            except ChildProcessError:
                pass
        left = [pid for pid in set(children + orphans) if os.path.exists("/proc/%d" % pid)]
        if left:
            problems.append("processes left: %s" % left)
        if not problems:
            print("%-30s ended %.1f s after %s" % (name, seconds, how), file=sys.stderr, flush=True)
            return None
        return "%s (%s after %.1f s): %s\n%s" % (name, how, seconds, ", ".join(problems), out[-6000:])

    def test_every_busy_page_ends_cleanly(self):
        only = os.environ.get("KZ_QUIT_CASES")
        cases = [c for c in CASES if not only or any(w in c[0] for w in only.split(","))]
        self.assertTrue(cases, "no case named in KZ_QUIT_CASES")
        results = {}
        pending = list(cases)
        lock = threading.Lock()

        def worker():
            while True:
                with lock:
                    if not pending:
                        return
                    case = pending.pop(0)
                started = time.monotonic()
                try:
                    failure = self.run_case(*case)
                except Exception as e:  # a broken case must not hide the others
                    failure = "%s: %r" % (case[0], e)
                results[case[0]] = failure
                if failure is not None:
                    print("%-30s failed after %.1f s" % (case[0], time.monotonic() - started),
                          file=sys.stderr, flush=True)
        jobs = max(1, int(os.environ.get("KZ_QUIT_JOBS", "3")))
        threads = [threading.Thread(target=worker) for _ in range(min(jobs, len(cases)))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for case in cases:
            with self.subTest(case[0]):
                failure = results.get(case[0], "did not run")
                if failure is not None:
                    self.fail(failure)


if __name__ == "__main__":
    unittest.main(verbosity=2)
