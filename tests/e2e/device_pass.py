#!/usr/bin/env python3
"""The operator's pass over the whole device on the simulated board.

The script starts KD31TestApp-sim (through scripts/run, or the executable of a
given build tree) and acts only through its control FIFO: it asks the
application where its controls are ("controls FILE") and taps there, turns the
board's controls with "midi" lines, re-plugs the product card's cables with
"cables NAME" as each audio setup asks, types the serial scan as keys, and
reads the results back with "state FILE". Screens are compared with the
references in tests/fixtures/e2e outside the rectangles of masks.json (live
values only); a differing screen leaves a diff image beside the shots.

Boards:
  good           every test passes; the serial scan is programmed.
  led5-stuck     LED 5 keeps its colour: the LED test is judged Failed.
  input4-dead    input 4 of the product card hears nothing: the audio
                 quality test fails by measurement.
  loopback-drop  the MIDI loop-back loses one message: the I/O test fails.
  faulty         the three faults at once (the suite's run: the faults are
                 independent, so each failing page is told apart in one pass).
On a failing board exactly the failing pages and the pages above them fail,
every other page passes and no scan is offered.

A run whose sound cards counted drop-outs (the host held the stream up, not
the board) says nothing about the board: it is run again, at most --attempts
runs in all, and every rerun is reported.

Without --build the application is scripts/run's, in its run folder
build/run/sim, kept between runs as an operator keeps it; --run-dir gives a
build's application such a kept folder (by default each run starts on a
fresh one). Whatever the folder holds, the pass reads only the reports it
asked for itself: they go under --out (a temporary folder without it), named
by the run, and are removed when the pass passes. Each run has a folder of
its own there (BOARD-N, numbered on after those already there), so a later
pass into the same --out keeps an earlier pass's log and shots.
--renew-references writes the screens of this run as the new references
(only for the good board). --bench measures the run against its floor and
the application's CPU against the same application idling (scripts/bench).
"""

import argparse
import datetime
import errno
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from finger import tap_lines  # noqa: E402
import pictures  # noqa: E402
from PIL import ImageDraw  # noqa: E402
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "e2e")
MASKS = os.path.join(FIXTURES, "masks.json")
SCREEN = (1280, 800)
TIMEOUT = 120.0  # one step on a loaded machine under the sanitizers

RESULTS = {0: "Untested", 1: "Failed", 2: "Passed", 3: "Testing", 4: "Inconclusive"}

# The device view and its pages, as control paths below the main control.
DEVICE = "viewDevice"
PAGES = {
    "ui": ["switchTest", "encoderTest", "potTest", "ledTest", "displayTest", "ctpTest"],
    "device": ["ioTest", "mediaTest", "audioQualityTest", "xlrGroundLiftTest", "phantomPowerTest", "audioAuxTest"],
    "system": ["memoryTest", "rtcTest", "versionTest", "serialTest"],
}
DIAGNOSTIC_PAGES = ["gpioTest", "audioRoutingTest", "systemInfo"]

# The board's controls as its MIDI port sends them.
SWITCH_NOTES = [14] + list(range(12))      # encoder push, then foot switches 1 to 12
SWITCH_LABELS = ["pushEncoder"] + ["footSwitch%02d" % n for n in range(1, 13)]
POT_CONTROLLERS = [0x11, 0x12, 0x13]
POT_LABELS = ["potExpressionPedal", "potMaster", "potPhones"]
ENCODER = 3
ENCODER_CLICKS = 20

# The product card's cables for each audio setup, chosen by what the setup
# view asks for; the dead-input board gets the same cables with input 4 dead.
def cables_for(setup, dead_input):
    text = setup.upper()
    name = "phones" if "PHONES" in text else "xlr-in" if "XLR IN" in text else "trs-in"
    return "pass-cables-" + name + ("-input4-dead" if dead_input else "")


# The question each page's verification panel asks; a panel of another page
# never shows it.
QUESTIONS = {
    "ledTest": "Did every LED show each colour?",
    "displayTest": "Did every test image look right?",
    "xlrGroundLiftTest": "Is the ground lift audible?",
}

# What the clock page says once the board's clock took the date.
CLOCK_SET = "Clock set to %s"
# The date and time the pass sets, beyond the first rows of every list, and
# the page's lists of its parts (each named as the part of a datetime).
CLOCK_TARGET = datetime.datetime(2026, 12, 31, 23, 59, 50)
CLOCK_FIELDS = ("setDatePanel/month", "setDatePanel/day", "setDatePanel/year",
                "setTimePanel/hour", "setTimePanel/minute", "setTimePanel/second")

# The audio quality engine's line at the end of a configuration's run.
COMPLETED = "AudioQualityTest completed: configuration="

# The LED colours a look stands for on the screen (looks 0 to 4).
LOOK_COLOURS = {0: "off", 1: "white", 2: "red", 3: "green", 4: "blue"}

# What the scanner types: 19 characters, the last 15 the serial number.
SERIAL_SCAN = "KD31123456789012345"
KEY_CODES = dict(zip("1234567890", range(2, 12)))
KEY_CODES.update(zip("QWERTYUIOP", range(16, 26)))
KEY_CODES.update(zip("ASDFGHJKL", range(30, 39)))
KEY_CODES.update(zip("ZXCVBNM", range(44, 51)))
KEY_SHIFT = 42
KEY_ENTER, KEY_DOWN = 28, 108

BOARDS = {
    "good": {"faults": [], "failing": ()},
    # The board numbers its LEDs from 0: LED 5 is its LED 4.
    "led5-stuck": {"faults": ["fault led 4 stuck"], "failing": ("ledTest",)},
    "input4-dead": {"faults": [], "dead_input": True, "failing": ("audioQualityTest",)},
    "loopback-drop": {"faults": ["fault loopback drop 1"], "failing": ("ioTest",)},
    "faulty": {"faults": ["fault led 4 stuck", "fault loopback drop 1"], "dead_input": True,
               "failing": ("ledTest", "audioQualityTest", "ioTest")},
}


class PassFailure(AssertionError):
    pass


FIRST_POLL = 0.002


def wait_for(condition, what, timeout=TIMEOUT, poll=0.05):
    """condition's first true value. It is asked again after a pause that
    starts short and doubles up to poll: most conditions hold within a few
    milliseconds of the step that causes them, a few only after seconds."""
    end = time.monotonic() + timeout
    pause = min(FIRST_POLL, poll)
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise PassFailure("timed out waiting for " + what)
        time.sleep(pause)
        pause = min(pause * 2, poll)


# ---------------------------------------------------------------- pictures

def decode_png(data):
    """(width, height, RGBA rows) of a PNG's bytes."""
    return pictures.rows(pictures.load(data))


# Glyphs stay this far from a box's right edge: labels keep 8 pixels and
# list rows 10 free inside their box, so a line cut at its text area
# reaches into this strip.
EDGE_MARGIN = 12


def _inside(rect, x, y):
    return rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


def texts_touching_right_edge(picture, controls):
    """The controls whose text has pixels within EDGE_MARGIN of their box's
    right edge: a row of that strip that is not one colour, where the box's
    fill and frame are, holds a glyph. Rows under another control are
    skipped."""
    width, height, rows = picture
    found = []
    for item in controls.items:
        x, y, w, h = item["rect"]
        if not item["text"] or w <= EDGE_MARGIN or x < 0 or y < 0 or x + w > width or y + h > height:
            continue
        path = item["path"]
        # Every control but the box itself and the boxes it lies in.
        others = [c["rect"] for c in controls.items if path[:len(c["path"])] != c["path"]]
        strip = range(x + w - EDGE_MARGIN, x + w)
        for row in range(y, y + h):
            if any(_inside(r, col, row) for r in others for col in (strip[0], strip[-1])):
                continue
            line = rows[row]
            edge = line[(x + w - 1) * 4:(x + w) * 4]
            if any(line[col * 4:col * 4 + 4] != edge for col in strip):
                found.append("/".join(path[-3:]) + " (\"%s\")" % item["text"][:40])
                break
    return found


def write_diff(path, shot, masks, pixels):
    """The shot dimmed, the masks blue and the differing pixels red."""
    out = shot.convert("RGB").point(lambda v: v // 3)
    draw = ImageDraw.Draw(out)
    for x, y, w, h in masks:
        if w > 0 and h > 0:
            draw.rectangle((x, y, x + w - 1, y + h - 1), fill=(0, 0, 0x60))
    for x, y in pixels:
        if 0 <= x < out.size[0] and 0 <= y < out.size[1]:
            out.putpixel((x, y), (255, 0, 0))
    out.save(path)


# ---------------------------------------------------------------- application

class App:
    """One KD31TestApp-sim process and its control FIFO; its reports are
    written to report_dir."""

    def __init__(self, build, run_dir, report_dir):
        self.run_dir = run_dir
        self.report_dir = report_dir
        os.makedirs(report_dir, exist_ok=True)
        self.lines = []
        self.started = time.monotonic()
        self.rusage = None
        self.status = None
        env = dict(os.environ)
        if build is None:
            # The operator's way: scripts/run builds and starts the application
            # in build/run/sim.
            command = [os.path.join(ROOT, "scripts", "run")]
            self.run_dir = os.path.join(ROOT, "build", "run", "sim")
            self.alsa_home = os.path.join(ROOT, "build", "run", "sim-alsa")
        else:
            # Killed with the pass (a stopped test, a timed-out CI job): a
            # left-over application would hold the kept run folder.
            command = ["setpriv", "--pdeathsig", "KILL", os.path.join(build, "KD31TestApp-sim"), run_dir]
            self.alsa_home = os.path.join(build, "sim-alsa")
            env["XDG_CONFIG_HOME"] = os.path.join(self.alsa_home, "default")
            env["HOME"] = os.path.join(os.path.dirname(run_dir), "home")
            os.makedirs(env["HOME"], exist_ok=True)
        self.proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, errors="replace")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.serial = 0

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    @property
    def fifo(self):
        return os.path.join(self.run_dir, "control")

    def running(self):
        if self.status is not None:
            return False
        pid, status, rusage = os.wait4(self.proc.pid, os.WNOHANG)
        if pid == 0:
            return True
        self._reaped(status, rusage)
        return False

    def _reaped(self, status, rusage):
        self.status = os.waitstatus_to_exitcode(status)
        self.rusage = rusage
        self.proc.returncode = self.status

    def assert_running(self):
        if not self.running():
            self.reader.join(5)
            raise PassFailure("the application ended (status %s):\n%s" % (self.status, "\n".join(self.lines[-40:])))

    def send(self, *lines):
        # A kept run folder may hold the FIFO of an earlier run that nobody
        # reads any more: only a FIFO with a reader is written to.
        fd = wait_for(lambda: self._open_fifo() or not self.running(), "the control FIFO", 600)
        self.assert_running()
        os.set_blocking(fd, True)
        with open(fd, "w") as f:
            f.write("".join(line + "\n" for line in lines))

    def _open_fifo(self):
        try:
            return os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except (FileNotFoundError, OSError) as e:
            if isinstance(e, FileNotFoundError) or e.errno == errno.ENXIO:
                return None
            raise

    def _file(self, verb, suffix, parse):
        """Asks for a file through the FIFO until one is written and read.
        Each request gets a name of its own in this run's report folder, so
        what is read was written for it."""
        end = time.monotonic() + TIMEOUT
        while True:
            self.serial += 1
            path = os.path.join(self.report_dir, "%s-%d%s" % (verb, self.serial, suffix))
            if os.path.lexists(path):
                os.remove(path)
            self.send("%s %s" % (verb, path))
            try:
                value = wait_for(lambda: self._try(path, parse), verb + " " + path, 20)
                return value, path
            except PassFailure:
                self.assert_running()
                if time.monotonic() > end:
                    raise

    @staticmethod
    def _try(path, parse):
        if not os.path.exists(path):
            return None
        try:
            with open(path, "rb") as f:
                return (parse(f.read()),)
        except ValueError:
            return None  # still being written

    def screenshot(self):
        (data,), path = self._file("screenshot", ".png", lambda d: d if d.endswith(b"IEND\xaeB`\x82") else _raise())
        return data, path

    def state(self):
        (value,), _ = self._file("state", ".json", lambda d: json.loads(d.decode("utf-8")))
        return State(value)

    def controls(self):
        (value,), _ = self._file("controls", ".json", lambda d: json.loads(d.decode("utf-8")))
        return Controls(value)

    def quit(self, timeout=60):
        if self.running():
            try:
                self.send("quit")
            except (OSError, PassFailure):
                pass
        end = time.monotonic() + timeout
        while self.running() and time.monotonic() < end:
            time.sleep(0.05)
        if self.running():
            self.proc.kill()
            pid, status, rusage = os.wait4(self.proc.pid, 0)
            self._reaped(status, rusage)
        self.reader.join(10)
        return self.status

    def log_count(self, text):
        return len(self.log_lines(text))

    def log_lines(self, text):
        return [line for line in list(self.lines) if text in line]


def _raise():
    raise ValueError("incomplete")


# ---------------------------------------------------------------- reports

def _items(value, key):
    """A list of records, whether given as a list or under key."""
    if isinstance(value, dict):
        value = value.get(key, [])
    return value if isinstance(value, list) else []


def _parts(path):
    return [p for p in str(path).split("/") if p]


def _ends_with(parts, suffix):
    return len(parts) >= len(suffix) and parts[len(parts) - len(suffix):] == suffix


class Controls:
    """The showing controls: path, class, screen rectangle, look, focus and
    text; and how far the application has handled the input sent to it."""

    def __init__(self, value):
        self.items = []
        progress = value.get("input", {}) if isinstance(value, dict) else {}
        self.input_queued = int(progress.get("queued", 0))
        self.input_taken = int(progress.get("taken", 0))
        for item in _items(value, "controls"):
            rect = item.get("rect", item.get("rectangle"))
            if isinstance(rect, dict):
                rect = [rect.get("x"), rect.get("y"), rect.get("width", rect.get("w")),
                        rect.get("height", rect.get("h"))]
            self.items.append({"path": _parts(item["path"]), "class": item.get("class", ""),
                               "rect": [int(v) for v in rect], "look": item.get("look"),
                               "enabled": item.get("enabled", True), "focus": item.get("focus", False),
                               "text": item.get("text", "")})

    def find_all(self, suffix):
        suffix = _parts(suffix)
        return [i for i in self.items if _ends_with(i["path"], suffix)]

    def find(self, suffix):
        found = self.find_all(suffix)
        if len(found) > 1:
            # The shortest path is the control itself, not one inside a twin.
            found.sort(key=lambda i: len(i["path"]))
        return found[0] if found else None


class State:
    """The board and the application as the FIFO's "state" line reports them."""

    def __init__(self, value):
        self.raw = value
        self.modules = {}
        for item in _items(value, "modules"):
            result = item.get("result")
            self.modules["/".join(_parts(item["path"]))] = RESULTS.get(result, result)
        serial = value.get("serial", {})
        self.ready_for_scan = bool(serial.get("ready", False))
        board = value.get("board", {})
        self.leds = [_colour(c) for c in board.get("leds", [])]
        self.manufacturing = board.get("manufacturingData")
        self.board_serial = board.get("serial")
        cards = value.get("cards", {})
        # Playback frames written late; every stream start also counts capture
        # frames without playback behind them, so those say nothing alone.
        self.late = sum(int(c.get("late", 0)) for c in cards.values())
        # What the routing page's generator was given (None unless it runs).
        routing = value.get("routing", {})
        self.generator = (routing.get("frequency"), routing.get("level")) if routing.get("prepared") else None

    def result(self, name):
        suffix = _parts(name)
        found = [(len(p.split("/")), r) for p, r in self.modules.items() if _ends_with(p.split("/"), suffix)]
        if not found:
            return None
        return sorted(found)[0][1]


# The tab looks from this index on draw the tab selected (seven looks for
# each of the five results, unselected ones first).
TAB_SELECTED_LOOK = 28


def has_handled_input(controls):
    return controls.input_taken >= controls.input_queued


def page_listening(controls, page):
    """The page shows, takes input and has (or holds) the focus: a test page
    listens to the board only then."""
    found = controls.find(page)
    return found is not None and found["enabled"] and found["focus"]


def tab_chosen(controls, button, page):
    """The tab is drawn selected and its page listens."""
    found = controls.find(button)
    return (found is not None and found["look"] is not None and found["look"] >= TAB_SELECTED_LOOK
            and page_listening(controls, page))


def moved_to(state, name):
    """The page that shows once page name has passed, None when the
    selection stays. Each tab view selects its next page that has not
    passed; a view that passed with it moves the tabs above it on as well
    (the system tabs pass without the serial page), and the highest move
    decides what shows."""
    found = sorted((p for p in state.modules if p.split("/")[-1] == name), key=lambda p: p.count("/"))
    if not found:
        return None
    path, shown = found[0], None
    while True:
        parts = path.split("/")
        if len(parts) < 4 or parts[-3:-1] != ["tabControl", "pageHolder"]:
            return shown
        view = "/".join(parts[:-3])
        if view not in state.modules:
            return shown
        holder = view + "/tabControl/pageHolder/"
        pages = [p for p in state.modules if p.startswith(holder) and "/" not in p[len(holder):]]
        later = pages[pages.index(path) + 1:]
        shown = next((p for p in later if state.modules[p] != "Passed"), shown)
        if state.modules[view] != "Passed":
            return shown
        path = view


def _colour(value):
    """An LED's colour as off, white, red, green, blue or its RGB triple."""
    if isinstance(value, dict):
        value = [value.get("red", value.get("r", 0)), value.get("green", value.get("g", 0)),
                 value.get("blue", value.get("b", 0))]
    if isinstance(value, str):
        value = [int(value.lstrip("#")[i:i + 2], 16) for i in (0, 2, 4)]
    r, g, b = (int(v) for v in value)
    if r == g == b == 0:
        return "off"
    if r and g and b:
        return "white"
    if r and not g and not b:
        return "red"
    if g and not r and not b:
        return "green"
    if b and not r and not g:
        return "blue"
    return (r, g, b)


def towards_later(texts, wanted):
    """Whether the row wanted lies after the rows of texts (the list must
    show later rows), given that the list counts up. A list of other texts
    is walked towards its later rows."""
    try:
        return int(wanted) > int(texts[-1])
    except (ValueError, IndexError):
        return True


def walk_list(shown, drag, wanted, what, most=40):
    """The row of an open list whose text is wanted: the list is dragged
    towards it, in whichever direction it lies, as an operator would, until
    it shows. shown: the rows showing; drag(shown, later): one drag towards
    later rows (or earlier ones), giving the rows showing then."""
    for _ in range(most):
        match = [r for r in shown if r["text"] == wanted]
        if match:
            return match[0]
        shown = drag(shown, towards_later([r["text"] for r in shown], wanted))
    raise PassFailure("%s never shows %s" % (what, wanted))


# ---------------------------------------------------------------- the pass

class Pass:
    def __init__(self, app, board, out_dir, renew, bench=False):
        self.app = app
        self.board = board
        self.out_dir = out_dir
        self.renew = renew
        self.bench = bench
        self.compare_screens = board == "good"
        self.masks = {}
        if os.path.exists(MASKS):
            with open(MASKS) as f:
                self.masks = json.load(f)
        self.page_seconds = {}
        self.recordings = 0
        self.countdown_seconds = 0.0
        self.screen_failures = []
        self.reruns = []
        self.log = []

    def say(self, text):
        line = "[%7.1f s] %s" % (time.monotonic() - self.app.started, text)
        self.log.append(line)
        print(line, flush=True)

    # -- acting through the FIFO

    def controls(self):
        return self.app.controls()

    def control(self, suffix, timeout=TIMEOUT):
        return wait_for(lambda: self.controls().find(suffix), "the control " + suffix, timeout, 0.2)

    def tap(self, suffix, timeout=TIMEOUT):
        """Taps the middle of the control whose path ends with suffix, once
        it takes input: a page being chosen keeps its controls disabled
        until the selection has settled, and a tap then is lost."""
        def ready():
            found = self.controls().find(suffix)
            return found if found and found["enabled"] else None
        x, y, w, h = wait_for(ready, "the control %s to take input" % suffix, timeout, 0.2)["rect"]
        self.tap_at(x + w / 2, y + h / 2)

    def tap_at(self, x, y):
        """A tap as a finger gives it: it moves a few pixels before it lifts."""
        self.app.send(*tap_lines(x, y, screen=SCREEN))

    def tab(self, *chain):
        """Chooses a page: each name a tab of the page chosen before it. A
        group of tabs that shows already is not chosen again, as an operator
        would not: tapped again, the top tabs start the group over from its
        first tab while its own selection may still be settling. The page
        itself is always tapped: it listens to the board once it has the
        focus. Each tap counts once the application has handled it: the tab
        drawn selected, its page showing, taking input and listening; board
        MIDI sent before then may meet a page that stops listening."""
        parent = [DEVICE]
        for n, name in enumerate(chain):
            button = "/".join(parent + ["tabControl", "buttonHolder", name])
            parent = parent + ["tabControl", "pageHolder", name]
            if n == len(chain) - 1 or self.controls().find("/".join(parent)) is None:
                page = "/".join(parent)
                # A selection that moves on after a pass may land after the
                # tap and take the page away again: the operator taps again.
                self.until(lambda: self.tap(button), lambda: tab_chosen(self.controls(), button, page),
                           "the tab %s drawn selected and its page listening" % name, after_input=True)
        return "/".join(parent)

    def input_handled(self):
        """Waits until the application has handled every touch and key sent
        so far; a report asked after this one comes after whatever that
        input posted."""
        wait_for(lambda: has_handled_input(self.controls()), "the application to handle the input sent")

    def listening(self, page):
        """Waits until the taps sent so far are handled and page listens."""
        self.input_handled()
        wait_for(lambda: page_listening(self.controls(), page), "the page %s to listen" % page, TIMEOUT, 0.2)

    def until(self, act, condition, what, after_input=False):
        """Acts until condition holds, acting again when a few seconds pass
        without it (a press the screen did not take). With after_input the
        seconds count from when the application has handled the act's input."""
        end = time.monotonic() + TIMEOUT
        while True:
            act()
            try:
                if after_input:
                    self.input_handled()
                return wait_for(condition, what, 3, 0.2)
            except PassFailure:
                self.app.assert_running()
                if time.monotonic() > end:
                    raise

    def result(self, name, state=None):
        return (state or self.app.state()).result(name)

    def wait_result(self, name, wanted=("Passed", "Failed"), timeout=TIMEOUT, poll=0.25):
        def done():
            result = self.result(name)
            return result if result in wanted else None
        return wait_for(done, "%s to be %s" % (name, " or ".join(wanted)), timeout, poll)

    def encoder(self, steps):
        for _ in range(abs(steps)):
            self.app.send("midi encoder %d %d" % (ENCODER, 1 if steps > 0 else -1))

    def open_rows(self, combo):
        """The rows of combo's open list wholly inside it (only those can be
        tapped), or None while the list is closed."""
        controls = self.controls()
        box = controls.find(combo + "/listBox")
        if box is None:
            return None
        bx, by, bw, bh = box["rect"]
        inside = box["path"]
        found = [c for c in controls.items if c["path"][:len(inside)] == inside
                 and c["path"][-1].startswith("ItemControl")]
        return [c for c in found if c["text"] and by <= c["rect"][1] and c["rect"][1] + c["rect"][3] <= by + bh]

    def choose(self, combo, wanted, what):
        """Opens the combo box by a tap and taps the first row of its list
        whose text wanted accepts; the field then shows that text."""
        before = self.control(combo)["text"]
        self.tap(combo)

        shown = wait_for(lambda: self.open_rows(combo), "the list of " + combo + " to open", TIMEOUT, 0.2)
        picks = [c for c in shown if c["text"] != before and wanted(c["text"])] or \
            [c for c in shown if wanted(c["text"])]
        if not picks:
            raise PassFailure("%s offers no row for %s among %s" % (combo, what, [c["text"] for c in shown]))
        x, y, w, h = picks[0]["rect"]
        self.tap_at(x + w / 2, y + h / 2)
        text = picks[0]["text"]
        wait_for(lambda: self.controls().find(combo + "/listBox") is None
                 and self.control(combo)["text"] == text, "%s to show %s" % (combo, text), TIMEOUT, 0.2)
        return text

    def verdict(self, page, passed):
        self.expect_question(page)
        self.tap(page + "/manualVerificationTest/" + ("passButton" if passed else "failButton"))

    def expect_question(self, page):
        """The panel on page asks that page's question and no other page's."""
        self.control(page + "/manualVerificationTest/passButton")
        panel = "/".join(_parts(page) + ["manualVerificationTest"]) + "/"
        shown = [c["text"] for c in self.controls().items
                 if c["text"] and panel in "/".join(c["path"]) and c["path"][-1] not in ("passButton", "failButton")]
        name = _parts(page)[-1]
        wanted = QUESTIONS.get(name)
        if wanted is not None and wanted not in shown:
            raise PassFailure("the %s panel asks %r, not %r" % (name, shown, wanted))
        foreign = [q for p, q in QUESTIONS.items() if p != name and q in shown]
        if foreign:
            raise PassFailure("the %s panel asks another page's question: %r" % (name, foreign))
        if wanted is not None:
            self.say("%s asks \"%s\"" % (name, wanted))

    # -- screens

    def expect_screen(self, name):
        """The screen equals tests/fixtures/e2e/NAME.png outside its masks,
        and no text on it reaches its box's right edge."""
        if not self.compare_screens:
            return
        fitted = self.expect_texts_fit(name)
        masks = [tuple(m) for m in self.masks.get(name + ".png", [])]
        reference = os.path.join(FIXTURES, name + ".png")
        if self.renew:
            self._renew(name, reference, masks)
            return
        if not os.path.exists(reference):
            data, path = self.app.screenshot()
            self.screen_failures.append("%s: no reference (this run's screen: %s)" % (name, path))
            return
        with open(reference, "rb") as f:
            expected_data = f.read()
        pixels, shot = None, None
        for attempt in range(12):
            # The shot the edges were judged on comes first.
            data, path = fitted if attempt == 0 else self.app.screenshot()
            if data == expected_data:
                return
            shot = pictures.load(data)
            pixels = pictures.differing_pixels(shot, pictures.reference(reference), masks)
            if not pixels:
                return
            time.sleep(0.25)
        diff = os.path.join(self.out_dir, name + "-diff.png")
        write_diff(diff, shot, masks, pixels)
        kept = os.path.join(self.out_dir, name + ".png")
        shutil.copyfile(path, kept)
        self.screen_failures.append("%s: %d pixels differ from tests/fixtures/e2e/%s.png (screen %s, diff %s)"
                                    % (name, len(pixels), name, kept, diff))

    def expect_texts_fit(self, name):
        """No showing text has pixels at its box's right edge (a cut line).
        The screen judged, as data and path."""
        for attempt in range(3):
            controls = self.controls()
            data, path = self.app.screenshot()
            if self.controls().items == controls.items:
                break  # nothing moved between the two reports
        touching = texts_touching_right_edge(decode_png(data), controls)
        if touching:
            self.screen_failures.append("%s: text reaches its box's right edge: %s (screen %s)"
                                        % (name, "; ".join(touching), path))
        return data, path

    def expect_page_screen(self, name):
        """The page chosen again (a passed page moves the selection on), then its screen."""
        if not self.compare_screens:
            return
        for group, names in PAGES.items():
            if name in names:
                self.tab(group, name)
        self.expect_screen(name)

    def _renew(self, name, reference, masks):
        """The screen once three shots in a row agree outside the masks."""
        last, same = None, 0
        for attempt in range(40):
            data, path = self.app.screenshot()
            rows = pictures.masked(pictures.load(data), masks).tobytes()
            same = same + 1 if rows == last else 0
            last = rows
            if same >= 2:
                os.makedirs(FIXTURES, exist_ok=True)
                shutil.copyfile(path, reference)
                self.say("renewed tests/fixtures/e2e/%s.png" % name)
                return
            time.sleep(0.25)
        raise PassFailure("the screen never settled for " + name)

    def timed(self, name, step):
        started = time.monotonic()
        self.say("page " + name)
        try:
            step()
        finally:
            self.page_seconds[name] = time.monotonic() - started

    # -- the run

    def run(self):
        self.boot()
        for fault in BOARDS[self.board]["faults"]:
            self.app.send(fault)
        for name in PAGES["ui"]:
            self.timed(name, getattr(self, "ui_" + name))
        for name in PAGES["device"]:
            self.timed(name, getattr(self, "device_" + name))
        for name in ("memoryTest", "rtcTest", "versionTest"):
            self.timed(name, getattr(self, "system_" + name))
        self.timed("rtcRefusal", self.system_rtcRefusal)
        for name in DIAGNOSTIC_PAGES:
            self.timed(name, lambda n=name: self.diagnostic(n))
        self.timed("serialTest", self.system_serialTest)
        return self.judge()

    def boot(self):
        started = time.monotonic()
        enter = "LDeviceView::ProcessIdle Sending Key: VKEY_RETURN"
        wait_for(lambda: self.app.log_count(enter) >= 2 or not self.app.running(), "the start-up keys", 600)
        self.app.assert_running()
        self.startup_seconds = time.monotonic() - started
        self.control(DEVICE + "/tabControl/buttonHolder/ui")
        self.say("booted to the device page")
        self.expect_screen("device")

    # user-interface page

    def until_result(self, module, act, wanted, what, tries=5):
        """Acts until module shows one of wanted: a page starts listening to
        the board only once it has the focus, as an operator sees when a
        press leaves the screen unchanged and presses again."""
        for attempt in range(tries):
            act()
            try:
                return wait_for(lambda: self.result(module) in wanted, what, 3, 0.1)
            except PassFailure:
                self.app.assert_running()
        raise PassFailure("%s: %s stays %s" % (what, module, self.result(module)))

    def ui_switchTest(self):
        page = self.tab("ui", "switchTest")
        for note, label in zip(SWITCH_NOTES, SWITCH_LABELS):
            self.until_result(label, lambda: self.app.send("midi switch %d 1" % note, "midi switch %d 0" % note),
                              ("Passed", "Failed"), "switch " + label)
        self.expect_result_of_page("switchTest")
        self.expect_page_screen("switchTest")

    def ui_encoderTest(self):
        self.tab("ui", "encoderTest")
        # The first click starts the test; then the clicks each way.
        self.until_result("encoder1", lambda: self.encoder(1), ("Testing",), "the encoder")
        self.encoder(ENCODER_CLICKS)
        self.encoder(-ENCODER_CLICKS)
        self.expect_result_of_page("encoderTest")
        self.expect_page_screen("encoderTest")

    def ui_potTest(self):
        page = self.tab("ui", "potTest")
        # A pot that rises on its way down fails the page.
        controller, label = POT_CONTROLLERS[0], POT_LABELS[0]
        self.until_result(label, lambda: self.app.send("midi pot %d 127" % controller), ("Testing",), label)
        self.app.send(*["midi pot %d %d" % (controller, value) for value in (127, 60, 100, 0)])
        self.wait_result(label, ("Failed",), TIMEOUT, 0.2)
        self.wait_result("potTest", ("Failed",), TIMEOUT, 0.2)
        # Reset: the page shown listens again at once, its tab untouched.
        self.tap(DEVICE + "/resetButton")
        self.wait_result("potTest", ("Untested",), TIMEOUT, 0.2)
        self.listening(page)
        self.say("pots failed by a rise, reset")
        for controller, label in zip(POT_CONTROLLERS, POT_LABELS):
            # The first message starts the pot; then fully up and swept down.
            self.app.send("midi pot %d 127" % controller)
            self.wait_result(label, ("Testing",), TIMEOUT, 0.2)
            self.app.send(*["midi pot %d %d" % (controller, value) for value in [127] + list(range(120, -1, -8))])
        self.expect_result_of_page("potTest")
        self.expect_page_screen("potTest")

    def ui_ledTest(self):
        page = self.tab("ui", "ledTest")
        panel = page + "/manualVerificationTest/passButton"
        turns, mismatches = 0, []
        while self.controls().find(panel) is None:
            if turns >= 100:
                raise PassFailure("the LED test asked nothing after %d turns" % turns)
            self.encoder(1)
            turns += 1
            # The board's LEDs against the screen's copy of them.
            seen = self.judge_leds(page)
            if seen:
                mismatches.append((turns, seen))
        self.say("LED test: %d turns, %d judged different" % (turns, len(mismatches)))
        self.led_turns = turns
        self.verdict(page, not mismatches)
        if mismatches:
            self.say("LEDs that differed: " + "; ".join("turn %d: %s" % m for m in mismatches[:5]))
        self.expect_result_of_page("ledTest")
        self.expect_page_screen("ledTest")

    def judge_leds(self, page):
        """The LEDs whose board colour differs from the screen's, once both
        settle (given two seconds)."""
        differing = []

        def agree():
            controls = self.controls()
            screen = []
            for n in range(1, 13):
                item = controls.find("%s/footSwitchLEDGroup/rgbLED%02d" % (page, n))
                screen.append(LOOK_COLOURS.get(item["look"]) if item else None)
            board = self.app.state().leds
            differing[:] = [(n + 1, screen[n], board[n] if n < len(board) else None)
                            for n in range(12) if n >= len(board) or screen[n] != board[n]]
            return not differing
        try:
            wait_for(agree, "the LEDs to agree", 2.0, 0.1)
            return []
        except PassFailure:
            return ", ".join("LED %d shows %s, board %s" % d for d in differing)

    def ui_displayTest(self):
        page = self.tab("ui", "displayTest")
        steps = 0
        while self.controls().find(page + "/manualVerificationTest/passButton") is None:
            if steps >= 20:
                raise PassFailure("the display test asked nothing after %d steps" % steps)
            self.encoder(1)
            steps += 1
            time.sleep(0.2)
        self.say("display stepped %d times" % steps)
        self.verdict(page, True)
        self.expect_result_of_page("displayTest")
        self.expect_page_screen("displayTest")

    def ui_ctpTest(self):
        self.tab("ui", "ctpTest")
        # One step up shows the follow-finger test.
        self.encoder(1)
        self.control("followFingerTest/instructionsLabel")
        fingers = [(0.15, 0.40), (0.35, 0.30), (0.55, 0.45), (0.75, 0.35), (0.88, 0.62)]
        self.app.send(*["touch down %d %.2f %.2f" % (slot, x, y) for slot, (x, y) in enumerate(fingers)])
        # A marker under every finger while they touch.
        wait_for(lambda: self.markers_under(fingers), "a marker under each of the five fingers", 30, 0.2)
        self.app.send(*["touch up %d" % slot for slot in range(len(fingers))])
        self.tap("followFingerTest/manualVerificationTest/passButton")
        # The pass brings up the targets by itself.
        self.control("matchFingerTest/target1")
        # Each target changes its look when touched; the last one passes the
        # test, and the overlay goes.
        for n in range(1, 6):
            target = "matchFingerTest/target%d" % n
            x, y, w, h = self.control(target)["rect"]
            self.tap_at(x + w / 2, y + h / 2)
            if n < 5:
                wait_for(lambda: (self.controls().find(target) or {}).get("look") == 1, target + " touched", 30, 0.2)
        self.say("five fingers passed, every target touched")
        self.expect_result_of_page("ctpTest")
        self.expect_page_screen("ctpTest")

    def markers_under(self, fingers):
        controls = self.controls()
        markers = [c["rect"] for n in range(1, 6) for c in controls.find_all("followFingerTest/finger%d" % n)]
        for fx, fy in fingers:
            x, y = fx * SCREEN[0], fy * SCREEN[1]
            if not any(r[0] <= x < r[0] + r[2] and r[1] <= y < r[1] + r[3] for r in markers):
                return False
        return True

    # device page

    def run_sequence(self, chain, name, logs=()):
        page = self.tab(*chain)
        self.tap(page + "/startTestButton")
        self.wait_result(name, timeout=300)
        self.expect_result_of_page(name)
        self.expect_page_screen(name)
        for label in logs:
            self.expect_log_fits(page, label)

    def expect_log_fits(self, page, label):
        """A status label tapped shows its test's log, every line inside its row."""
        if not self.compare_screens:
            return
        def rows():
            return [c["text"] for c in self.controls().items if "logListBox" in c["path"][:-1] and c["text"]]
        before = rows()
        self.tap(page + "/" + label)
        wait_for(lambda: rows() != before and rows(), label + "'s log", 30, 0.2)
        self.expect_texts_fit(_parts(page)[-1] + " " + label + " log")

    def device_ioTest(self):
        self.run_sequence(("device", "ioTest"), "ioTest", ("midiTestStatusLabel", "usbBTestStatusLabel"))

    def device_mediaTest(self):
        self.run_sequence(("device", "mediaTest"), "mediaTest",
                          ("backUSBPort1TestStatusLabel", "backUSBPort2TestStatusLabel", "externalSDDriveTestStatusLabel"))

    def device_audioQualityTest(self):
        page = self.tab("device", "audioQualityTest")
        for n in (1, 2, 3):
            configuration = "configuration%d" % n
            self.tap(page + "/tabControl/buttonHolder/" + configuration)
            self.control(page + "/tabControl/pageHolder/" + configuration)
            for attempt in range(1, 4):
                result, dropouts = self.run_configuration(page, n)
                if not dropouts:
                    break
                # The host held the stream up, not the board: the run says
                # nothing about the board and is made again.
                self.reruns.append("configuration %d run %d: %s" % (n, attempt, dropouts))
                self.say("RERUN: configuration %d had drop-outs (%s)" % (n, dropouts))
            else:
                raise PassFailure("configuration %d had drop-outs in all three runs" % n)
            self.say("configuration %d %s" % (n, result))
        self.expect_result_of_page("audioQualityTest")
        self.expect_page_screen("audioQualityTest")

    def run_configuration(self, page, n):
        """One run of configuration n on the cables its setup asks for: its
        result and the drop-outs counted meanwhile (empty when none)."""
        info = self.controls().find(page + "/hardwareSetup/infoLabel")
        if info is None:
            self.tap(page + "/hardwareSetupButton")
            info = self.control(page + "/hardwareSetup/infoLabel")
        text = info["text"]
        plug = cables_for(text, BOARDS[self.board].get("dead_input", False))
        self.say("configuration %d asks for \"%s\": cables %s" % (n, text, plug))
        self.app.send("cables " + plug)
        before_late = self.app.state().late
        before_log = self.app.log_count("had drop-outs")
        completed = self.app.log_count(COMPLETED)
        configuration = "configuration%d" % n
        rows = [c for c in self.controls().items if configuration in c["path"]
                and c["path"][-2] == "subtestPanel" and c["path"][-1].startswith("subtest-")]
        self.tap(page + "/startTestButton")
        # The engine's own line ends the run; nothing is asked of the message
        # thread meanwhile, which feeds the recordings.
        wait_for(lambda: self.app.log_count(COMPLETED) > completed or not self.app.running(),
                 "configuration %d to complete" % n, 600, 0.5)
        self.app.assert_running()
        self.recordings += len(rows)  # one recording per subtest
        late = self.app.state().late - before_late
        logged = self.app.log_lines("had drop-outs")[before_log:]
        dropouts = []
        if late:
            dropouts.append("%d playback frames late" % late)
        if logged:
            # Each line ends with the kinds of gap the recording spanned.
            kinds = "; ".join(line.rpartition("): ")[2] for line in logged)
            dropouts.append("%d recordings with drop-outs (%s)" % (len(logged), kinds))
        if not dropouts:
            return self.wait_result(configuration, ("Passed", "Failed"), 60, 0.5), ""
        # The host held the stream up: the engine may have given up without a
        # verdict, and a failure says nothing about the board.
        try:
            result = self.wait_result(configuration, ("Passed", "Failed"), 10, 0.5)
        except PassFailure:
            result = "without a verdict"
        return result, "" if result == "Passed" else ", ".join(dropouts)

    def device_xlrGroundLiftTest(self):
        page = self.tab("device", "xlrGroundLiftTest")
        self.tap(page + "/toggleXLRGroundLiftButton")
        self.verdict(page, True)
        self.expect_result_of_page("xlrGroundLiftTest")
        self.expect_page_screen("xlrGroundLiftTest")

    def device_phantomPowerTest(self):
        page = self.tab("device", "phantomPowerTest")
        on = page + "/tabControl/pageHolder/phantomPowerOnTest"
        self.tap(on + "/enablePhantomPowerButton")
        self.verdict(on, True)
        self.wait_result("phantomPowerOnTest", ("Passed",))
        # The pass moves on to the off test, and phantom power was on: the
        # wait dialog counts down first, over the page (nothing behind it
        # takes a tap meanwhile).
        started = time.monotonic()
        self.control("timeoutLabel", 30)
        wait_for(lambda: self.controls().find("timeoutLabel") is None, "the wait dialog to end", 120, 0.5)
        self.countdown_seconds = time.monotonic() - started
        self.say("the wait sat out: %.1f s" % self.countdown_seconds)
        off = self.tab("device", "phantomPowerTest", "phantomPowerOffTest")
        self.verdict(off, True)
        self.expect_result_of_page("phantomPowerTest")
        self.expect_page_screen("phantomPowerTest")

    def device_audioAuxTest(self):
        page = self.tab("device", "audioAuxTest")
        self.verdict(page, True)
        self.expect_result_of_page("audioAuxTest")
        self.expect_page_screen("audioAuxTest")

    # system page

    def system_memoryTest(self):
        self.run_sequence(("system", "memoryTest"), "memoryTest", ("ramMultiTestLabel", "eMMCMultiTestLabel"))

    def drag_rows(self, combo, shown, later):
        """One drag over the open list's rows, from its last row to its first
        (later rows come into view) or back; the rows once the list has moved
        and come to rest."""
        x, y, w, h = shown[-1]["rect"]
        first, last = shown[0]["rect"][1] + h / 2, y + h / 2
        start, end = (last, first) if later else (first, last)
        fx = (x + w / 2) / SCREEN[0]
        steps = ["touch move 0 %.5f %.5f" % (fx, (start + k * (end - start) / 6) / SCREEN[1]) for k in range(1, 7)]
        self.app.send("touch down 0 %.5f %.5f" % (fx, start / SCREEN[1]), *steps, "touch up 0")
        top = shown[0]["text"]
        wait_for(lambda: (lambda r: r and r[0]["text"] != top)(self.open_rows(combo)),
                 "the list of %s to scroll %s from %s" % (combo, "on" if later else "back", top), TIMEOUT, 0.2)
        # The drag's later moves may still be on their way: the rows are read
        # once two reports agree.
        seen = []

        def settled():
            seen.append([(r["text"], r["rect"]) for r in self.open_rows(combo) or []])
            return len(seen) >= 2 and seen[-1] == seen[-2] and seen[-1]
        wait_for(settled, "the list of %s to settle" % combo, TIMEOUT, 0.3)
        return self.open_rows(combo)

    def system_rtcTest(self):
        page = self.tab("system", "rtcTest")
        # A date and time beyond the first rows of every list: each list is
        # scrolled by dragging its rows and the value tapped, by touch only.
        target = CLOCK_TARGET
        drags = {}
        for field in CLOCK_FIELDS:
            combo = page + "/" + field
            part = field.split("/")[-1]
            text = str(getattr(target, part))

            def drag(shown, later):
                drags.setdefault(part, []).append("on" if later else "back")
                return self.drag_rows(combo, shown, later)
            # A tap on a list still coming to rest can take a neighbour of the
            # row aimed at: the operator then opens the list and chooses again.
            for attempt in range(3):
                self.tap(combo)
                opened = wait_for(lambda: self.open_rows(combo), "the list of " + combo + " to open", TIMEOUT, 0.2)
                row = walk_list(opened, drag, text, combo)
                x, y, w, h = row["rect"]
                self.tap_at(x + w / 2, y + h / 2)
                wait_for(lambda: self.controls().find(combo + "/listBox") is None, "the list of %s to close" % combo,
                         TIMEOUT, 0.2)
                if self.control(combo)["text"] == text:
                    break
            else:
                raise PassFailure("%s does not show %s after three choices" % (combo, text))

        tapped = time.monotonic()
        self.tap(page + "/setDateTimeButton")
        # The page answers once the set is done; the refusal names the date
        # as well, so only the whole line says it was set.
        message = wait_for(lambda: self.control(page + "/setResultLabel")["text"] or None,
                           "the clock page's answer", TIMEOUT, 0.2)
        if message != CLOCK_SET % target.strftime("%m/%d/%Y %H:%M:%S"):
            raise PassFailure("the clock page says %r after setting %s" % (message, target))

        def board_clock():
            text = self.app.state().raw.get("board", {}).get("rtc", "")
            try:
                now = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")
            except ValueError:
                return None
            # The board's clock runs on from this set: a kept run folder's
            # board keeps the time an earlier pass set, which runs ahead by
            # more than the time since the tap.
            since = datetime.timedelta(seconds=time.monotonic() - tapped + 2)
            return now if target <= now <= target + since else None
        now = wait_for(board_clock, "the board's clock to run from %s" % target, TIMEOUT, 0.25)
        self.say("clock set to %s, the board reads %s; lists dragged: %s" % (
            target, now, ", ".join("%s %s" % (part, " ".join(d)) for part, d in drags.items()) or "none"))
        self.verdict(page, True)
        self.expect_result_of_page("rtcTest")
        self.expect_page_screen("rtcTest")

    def system_rtcRefusal(self):
        """A date that does not exist (the 31st of a 30-day month): the clock
        keeps its time and the page's refusal shows whole, its instruction
        included, inside its box."""
        if not self.compare_screens:
            return
        page = self.tab("system", "rtcTest")
        before = self.app.state().raw.get("board", {}).get("rtc", "")
        self.choose(page + "/setDatePanel/month", lambda text: text in ("4", "6", "9", "11"), "a 30-day month")
        day = page + "/setDatePanel/day"
        self.tap(day)
        wait_for(lambda: self.controls().find(day + "/listBox"), "the list of " + day + " to open", TIMEOUT, 0.2)
        # The list's last row, by the arrow keys a keyboard at the station has.
        self.app.send(*(["key %d" % KEY_DOWN] * 31 + ["key %d" % KEY_ENTER]))
        wait_for(lambda: self.control(day)["text"] == "31", day + " to show 31", TIMEOUT, 0.2)
        self.tap(page + "/setDateTimeButton")
        wait_for(lambda: "refused" in self.control(page + "/setResultLabel")["text"], "the refusal", TIMEOUT, 0.2)
        message = self.control(page + "/setResultLabel")["text"]
        if "choose a real date" not in message:
            raise PassFailure("the clock page refuses without saying what to do: %r" % message)
        self.expect_texts_fit("rtcTest refused date")
        after = self.app.state().raw.get("board", {}).get("rtc", "")
        if after[:10] != before[:10] and "-31 " in after:
            raise PassFailure("the board's clock took the refused date: %s" % after)
        self.say("the clock refused the 31st: %r" % message)

    def system_versionTest(self):
        page = self.tab("system", "versionTest")
        self.verdict(page, True)
        self.expect_result_of_page("versionTest")
        self.expect_page_screen("versionTest")

    def system_serialTest(self):
        page = self.tab("system", "serialTest")
        state = self.app.state()
        if self.board != "good":
            if state.ready_for_scan or self.controls().find(page + "/serialNumberInputTextBox"):
                raise PassFailure("a scan is offered on a failing board")
            self.say("no scan offered")
            return
        if state.result(DEVICE) != "Passed" or not state.ready_for_scan:
            raise PassFailure("the device is %s and the serial page %s ready"
                              % (state.result(DEVICE), "is" if state.ready_for_scan else "is not"))
        self.tap(page + "/serialNumberInputTextBox")
        for ch in SERIAL_SCAN:
            if ch.isalpha():
                self.app.send("key %d down" % KEY_SHIFT, "key %d" % KEY_CODES[ch], "key %d up" % KEY_SHIFT)
            else:
                self.app.send("key %d" % KEY_CODES[ch])
        self.tap(page + "/programmSerialButton")
        self.wait_result("serialTest", ("Passed", "Failed"), 60)
        self.expect_result_of_page("serialTest")
        self.expect_page_screen("serialTest")

    # diagnostic pages

    def diagnostic(self, name):
        page = self.tab("diagnostic", name)
        if name == "audioRoutingTest":
            self.route_generator(page)
        self.expect_screen("diagnostic-" + name)

    def route_generator(self, page):
        """Chooses the rate, the generator's frequency and level, and routes
        the generator to the first output of the running stream."""
        rate = self.choose(page + "/sampleRateComboBox", lambda text: text == "48000", "48 kHz")
        frequency = self.choose(page + "/sineWaveFrequencyComboBox", lambda text: text != "", "a frequency")
        level = self.choose(page + "/sineWaveLevelComboBox", lambda text: text != "", "a level")
        if self.app.log_count("Audio streaming start result: 0") == 0:
            raise PassFailure("the routing page started no stream")
        routed = self.app.log_count("Routing matrix:")
        cell = page + "/audioRoutingPanel/routingPanel/routingButton-00-00"
        self.tap(cell)
        wait_for(lambda: self.app.log_count("Routing matrix:") > routed and self.control(cell)["text"] == "X",
                 "the generator routed to output 1", TIMEOUT, 0.25)
        # The choices reached the generator of the running stream.
        wanted = (float(frequency), float(level))
        given = []

        def reached():
            given[:] = [self.app.state().generator]
            return given[0] is not None and all(abs(a - b) < 1e-6 for a, b in zip(given[0], wanted))
        try:
            wait_for(reached, "the generator", TIMEOUT, 0.25)
        except PassFailure:
            raise PassFailure("the routing generator has %s (Hz, dB), not the chosen %s Hz at %s dB"
                              % (given[0], frequency, level))
        self.say("routing: %s Hz, generator %s Hz at %s dB to output 1" % (rate, frequency, level))

    # -- verdicts

    def expected_result(self, name):
        return "Failed" if name in BOARDS[self.board]["failing"] else "Passed"

    def expect_result_of_page(self, name):
        wanted = self.expected_result(name)
        got = self.wait_result(name)
        if got != wanted:
            raise PassFailure("%s is %s, expected %s" % (name, got, wanted))
        self.say("%s %s" % (name, got))
        if got == "Passed":
            self.await_move(name)

    def await_move(self, name):
        """Waits until the selection has moved on from the passed page name.
        The move follows the result on the message thread: a tab tapped
        before it could be covered by another page's tab once it lands."""
        target = moved_to(self.app.state(), name)
        if target is None:
            return
        wait_for(lambda: self.controls().find(target), "the selection to move from %s to %s" % (name, target))

    def judge(self):
        state = self.app.state()
        return state, judge_state(state, self.board)


def judge_state(state, board):
    """The problems of the state at the end of a pass over board: exactly
    the failing pages and the pages above them fail; the other test pages
    pass (the diagnostic and calibration tabs hold no verdict of the
    device). On a failing board the serial page is not offered: it and the
    pages above it that hold no failing page keep what the board held."""
    failing = BOARDS[board]["failing"]
    problems = []
    failing_paths = []
    for name in failing:
        path = next((p for p in state.modules if p.split("/")[-1] == name), None)
        if path is None:
            problems.append("the state lists no page " + name)
        else:
            failing_paths.append(path)
    serial_path = next((p for p in state.modules if p.split("/")[-1] == "serialTest"), None)
    for path, result in sorted(state.modules.items()):
        parts = path.split("/")
        # The device view's own tabs: viewDevice/tabControl/pageHolder/GROUP/...
        group = parts[3] if len(parts) > 3 and parts[1:3] == ["tabControl", "pageHolder"] else None
        if len(parts) > 1 and group not in PAGES:
            continue
        if "serialTest" in parts:
            if failing:
                continue  # not offered: its result stays what the board held
            wanted = "Passed"
        elif (failing and serial_path is not None and serial_path.startswith(path + "/")
              and not any(f.startswith(path + "/") for f in failing_paths)):
            continue  # above the serial page that was not offered, it waits for the scan as well
        elif any(f == path or f.startswith(path + "/") for f in failing_paths):
            wanted = "Failed"
        elif any(path.startswith(f + "/") for f in failing_paths):
            continue  # inside a failing page either verdict may stand
        else:
            wanted = "Passed"
        if result != wanted:
            problems.append("%s is %s, expected %s" % (path, result, wanted))
    if not state.modules:
        problems.append("the state lists no test modules")
    if failing and state.ready_for_scan:
        problems.append("a scan is offered on a failing board")
    if not failing and state.board_serial != SERIAL_SCAN[-15:]:
        problems.append("the board keeps the serial %r, not the scanned %r" % (state.board_serial, SERIAL_SCAN[-15:]))
    return problems


def new_run_folder(out, board):
    """An empty folder of its own for a run of board under out: BOARD-N,
    numbered on after the runs already there, which stay as they are."""
    taken = [name[len(board) + 1:] for name in os.listdir(out) if name.startswith(board + "-")]
    number = max([int(n) for n in taken if n.isdigit()] + [0]) + 1
    while True:
        path = os.path.join(out, "%s-%d" % (board, number))
        try:
            os.makedirs(path)
            return path
        except FileExistsError:
            number += 1


def run_board(args, attempt_dir):
    # Each attempt starts on an empty output folder of its own (and, unless
    # the run folder is kept, a fresh board).
    app = App(args.build, args.run_dir or os.path.join(attempt_dir, "run"), os.path.join(attempt_dir, "reports"))
    session = Pass(app, args.board, attempt_dir, args.renew_references, args.bench)
    problems, state, error = [], None, None
    try:
        state, problems = session.run()
        if session.board == "good" and state.manufacturing is not None:
            session.say("manufacturing data: %s" % state.manufacturing)
    except PassFailure as e:
        error = str(e)
        try:
            state = app.state()
        except PassFailure:
            pass
    finally:
        status = app.quit()
    with open(os.path.join(attempt_dir, "app.log"), "w") as f:
        f.write("\n".join(app.lines) + "\n")
    lines = list(app.lines)
    not_registered = [l for l in lines if "not registered." in l]
    if not_registered:
        problems.append("not registered: " + not_registered[0])
    if status != 0:
        problems.append("the application ended with status %s" % status)
    if error:
        problems.insert(0, error)
    return session, state, problems, app


def idle_share(args, seconds, attempt_dir):
    """The CPU share of the application idling on the device page as long."""
    app = App(args.build, os.path.join(attempt_dir, "idle-run"), os.path.join(attempt_dir, "idle-reports"))
    enter = "LDeviceView::ProcessIdle Sending Key: VKEY_RETURN"
    wait_for(lambda: app.log_count(enter) >= 2 or not app.running(), "the start-up keys", 600)
    time.sleep(seconds)
    app.quit()
    wall = time.monotonic() - app.started
    return (app.rusage.ru_utime + app.rusage.ru_stime) / wall


def arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--board", choices=sorted(BOARDS), default="good",
                        help="the board and its faults, as under Boards above (default good)")
    parser.add_argument("--build", help="build tree with KD31TestApp-sim (default: scripts/run)")
    parser.add_argument("--run-dir", help="with --build: the application's run folder, kept between runs "
                        "(default: a fresh one under --out for each run)")
    parser.add_argument("--out", help="folder for the runs' reports, shots, diffs and logs")
    parser.add_argument("--renew-references", action="store_true",
                        help="write this run's screens as the references in tests/fixtures/e2e")
    parser.add_argument("--bench", action="store_true", help="measure wall time and CPU (scripts/bench)")
    parser.add_argument("--attempts", type=int, default=3,
                        help="runs at most, made again only when the sound cards counted drop-outs (default 3)")
    return parser


def main():
    parser = arguments()
    args = parser.parse_args()
    if args.renew_references and args.board != "good":
        parser.error("references come from the good board")
    if args.run_dir and not args.build:
        parser.error("--run-dir needs --build (scripts/run keeps build/run/sim)")
    if args.run_dir:
        args.run_dir = os.path.abspath(args.run_dir)
    # Absolute: the application takes a relative report name as its run folder's.
    out = os.path.abspath(args.out or tempfile.mkdtemp(prefix="kz_device_pass_"))
    os.makedirs(out, exist_ok=True)

    attempt_dirs = []
    for attempt in range(1, args.attempts + 1):
        attempt_dir = new_run_folder(out, args.board)
        attempt_dirs.append(attempt_dir)
        started = time.monotonic()
        session, state, problems, app = run_board(args, attempt_dir)
        wall = time.monotonic() - started
        for rerun in session.reruns:
            print("RERUN (drop-outs): " + rerun)
        held_up = any("drop-outs" in p for p in problems)
        print("run %d of board %s: %.1f s, %d configuration reruns, %d problems, %d screens differ"
              % (attempt, args.board, wall, len(session.reruns), len(problems), len(session.screen_failures)),
              flush=True)
        if held_up and attempt < args.attempts:
            print("RERUN: run %d was held up by drop-outs; the run is made again" % attempt)
            continue
        break
    problems += session.screen_failures
    if args.bench and not problems:
        report_bench(args, session, app, wall, attempt_dir)
    for problem in problems:
        print("FAIL: " + problem)
    if not problems:
        for folder in attempt_dirs:
            shutil.rmtree(os.path.join(folder, "reports"), ignore_errors=True)
        print("PASS: board %s (%d run%s), output in %s" % (args.board, attempt, "s" if attempt > 1 else "", out))
        if not os.environ.get("KZ_KEEP_RUN") and args.out is None:
            shutil.rmtree(out, ignore_errors=True)
    else:
        print("the runs' shots, diffs and logs: " + out)
    return 1 if problems else 0


def report_bench(args, session, app, wall, attempt_dir):
    # The waits the pass cannot avoid: the start-up keys, the phantom power
    # countdown and the engine's recordings (16384 frames at 48 kHz, the
    # first block of each recording thrown away).
    recording = 2 * 16384 / 48000.0
    floor = session.startup_seconds + session.countdown_seconds + session.recordings * recording
    cpu = app.rusage.ru_utime + app.rusage.ru_stime
    share = cpu / wall
    idle = idle_share(args, wall, attempt_dir)
    slowest = max(session.page_seconds.items(), key=lambda kv: kv[1])
    print("bench: wall %.1f s, floor %.1f s (start-up %.1f s, countdown %.1f s, %d recordings %.1f s): %.2fx (goal <= 1.3x) %s"
          % (wall, floor, session.startup_seconds, session.countdown_seconds, session.recordings,
             session.recordings * recording, wall / floor, "ok" if wall <= 1.3 * floor else "MISSED"))
    print("bench: application CPU %.1f s user %.1f s system: %.2f of a core (goal < 0.5) %s; idling on the device "
          "page: %.2f of a core" % (app.rusage.ru_utime, app.rusage.ru_stime, share,
                                    "ok" if share < 0.5 else "MISSED", idle))
    print("bench: slowest page %s (%.1f s); pages: %s" % (slowest[0], slowest[1], ", ".join(
        "%s %.1f s" % kv for kv in sorted(session.page_seconds.items(), key=lambda kv: -kv[1]))))


def stop_like_ctrl_c(*_):
    raise KeyboardInterrupt()


if __name__ == "__main__":
    # A stop from outside (SIGTERM, or SIGINT though the starting shell
    # ignored it) quits the application before the pass ends.
    signal.signal(signal.SIGTERM, stop_like_ctrl_c)
    signal.signal(signal.SIGINT, stop_like_ctrl_c)
    sys.exit(main())
