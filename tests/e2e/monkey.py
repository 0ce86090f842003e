#!/usr/bin/env python3
"""A random operator for KD31TestApp-sim.

Starts the application of a build tree on a fresh run folder and, for
--seconds, drives it through its control FIFO as a hurried operator and a
wayward board would, every choice drawn from --seed: taps at the centres of
the controls the "controls" report gives as enabled (a finger's 1-5 px
wobble before it lifts) and now and then anywhere, drags and flicks, two
and three fingers, the pointer and its wheel, keys an operator can press,
the board's switches, pots and encoder within and at the edges of their
ranges, faults of the board, its tools, the MIDI loop-back and the LEDs
(each let go a while later), cabling scenarios, and page moves while the
work a page started runs. It keeps a fast operator's pace (20 to 200 ms
between events), with pauses, and bursts of many lines in one write.

Checks, as it goes:
- every "state" and "controls" report it asks for (one of each every 0.3
  to 1.5 s) is written within --bound seconds of the station's own time
  after its line went into the FIFO: the time its threads did not spend
  waiting for a core, so a loaded machine slows the station without
  failing it, while one that hangs, blocks on a command or is stopped
  fails (the report file's own time is the answer's, so a monkey held up
  itself misjudges nothing);
- the application's output holds no sanitizer report, no "Assertion" and
  no "ERROR" line (the product's "ERROR: Unknown PX04 device" after the
  power key aside), and the application runs;
- at the end, with every fault let go: two taps on top tabs each move the
  page, within END_SECONDS (a wait box may run its time first), and the
  end the seed chose ("quit", F4 or the power key) ends the process with
  status 0 within its bound (QUIT_SECONDS of the station's own time, the
  power key's 6 s more).
A failure ends the run at once: one line "FAIL: what (event N, T s in:
its kind)", status 1, the application ended, everything kept in --out. A
pass prints the events and lines sent and the round trips (median, max).

Every event goes into OUT/replay.jsonl as it is written to the FIFO (its
time since the start, its kind, its lines). --replay FILE starts the
application afresh and sends that file's events again, at the same times
after the start-up, with the same checks and the same end, so a failure
runs again as it ran. The seed alone does not repeat a run: the taps follow
the reports, and those follow the machine's timing.

  monkey.py --build DIR [--seed N] [--seconds S] [--out DIR] [--bound S]
  monkey.py --build DIR --replay FILE [--out DIR] [--bound S]

OUT (default: a new kz_monkey_* folder in the build tree) holds the run
folder (run/), the application's output (app.log), the last state and
controls reports (last-state.json, last-controls.json), every report's
round trip (round-trips.tsv), the replay, and on a hang the threads'
stacks (stacks.txt, when gdb is there). An OUT that
holds anything but an earlier monkey run is refused.
Exit status: 0 passed, 1 failed, 2 a wrong command line.
"""

import argparse
import errno
import json
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from finger import tap_lines, touch_line  # noqa: E402

# The bound on a report's round trip, in the station's own time (see
# StationClock: the time the application did not spend waiting for a core).
# The station answers on its message thread, which no board command may
# hold: a command runs against its 5 s deadline, so a report held up by one
# takes well over this (a report is asked for at most 1.5 s into a hold-up,
# so it waits 3.5 s at least, mostly more), and one held by a hang never
# comes. Measured under the sanitizers, four monkeys at once on a machine
# of 8 cores loaded to 15-35 (others' builds and 8 spinning loops of ours):
# a sound station took at most 2.6 s of its own time (the wall's up to 6 s),
# the median 0.2 s; on the same machine less loaded, at most 1.3 s.
ROUND_TRIP_SECONDS = 4.0
# Reports asked for: each kind again this many seconds after its last.
REPORT_EVERY = (0.3, 1.5)
START_SECONDS = 120.0   # the start-up keys, under the sanitizers on a loaded machine
# The end's two tab taps: a wait box may take the tabs for its 30 s first.
END_SECONDS = 90.0
# From the end's line to the process's end, in the station's own time: the
# stand's quit and F4; the power key adds its shutdown panel's 6 s. Most of
# a quit is LeakSanitizer's look at the heap: 1.3 to 2.2 s here unloaded,
# up to 5.0 s of the station's own time (10.7 s of the wall's) on the loaded
# machine above. A quit that hangs never ends.
QUIT_SECONDS = 10.0
POWER_SECONDS = QUIT_SECONDS + 6.0
STACK_SECONDS = 60.0    # gdb's look at a hung application
POLL = 0.01

SCREEN = (1280, 800)
MARK = ".monkey-run"
# What the output must not hold; the product's own line at a power-key quit
# (it has no shutdown picture for this board) is allowed there.
BAD = ("Sanitizer", "runtime error:", "Assertion", "ERROR", "Leaked objects detected")
POWER_KEY_LINE = "ERROR: Unknown PX04 device"
ENDS = {"quit": "quit", "F4": "key 62", "power": "key 116"}

DEVICE = "mainControl/viewDevice/tabControl/"
TOP_TABS = DEVICE + "buttonHolder/"
TOP_PAGES = DEVICE + "pageHolder/"

# Keys an operator has (Linux event codes): Enter, Esc, Tab, Backspace, the
# arrows, left Shift, digits and letters. Never the power key or F4 before
# the end.
KEYS = [28, 1, 15, 14, 103, 108, 105, 106, 42] + list(range(2, 12)) + list(range(16, 26)) \
    + list(range(30, 39)) + list(range(44, 51))
SWITCHES = list(range(12)) + [14]     # foot switches 1 to 12, the encoder's push
POTS = (17, 18, 19)
ENCODER = 3
MIDI_MAX = 127
ENCODER_MAX = 1000
WHEEL = (15, -15, 30, -30, 5, -5, 7, 45, -45, 120, -120, 1000, -1000, 1, -1)
# The board's tools a fault may hang (not poweroff: the power key's end).
TOOLS = ("Vestrel", "uname", "fw_printenv", "fw_setenv", "sh", "ip", "ls", "mount", "umount",
         "modprobe", "chrt", "ps", "sleep")
LEDS = 12


class Failure(Exception):
    """What failed, the event it belongs to (default: the last one sent),
    and whether the application hangs (its stacks then tell where)."""

    def __init__(self, what, event=None, hangs=False):
        super().__init__(what)
        self.what, self.event, self.hangs = what, event, hangs


# -- the station: the application, its FIFO, its reports, its output

class StationClock:
    """The station's own time: wall time less the time the application had
    a thread ready to run that waited for a core, as the kernel counts each
    thread's wait (/proc/PID/task/TID/schedstat). Between two looks the
    longest wait of any one thread counts (the message thread's own, or a
    worker's it may be waiting for), never more than the time between.
    A loaded machine makes those waits long; a station that hangs, blocks
    on a command or is stopped has no thread waiting for a core (unless
    others go on working beside the hung one, which only slows the count),
    so its own time runs on with the wall's. Without the kernel's counts
    (or once the process is gone) nothing is taken off."""

    def __init__(self, pid):
        self.pid = pid
        self.waits = {}        # thread -> its wait so far (s)
        self.last = None
        self.waited = 0.0      # the application's time waiting for a core, so far

    def read_waits(self, pid, waits):
        folder = "/proc/%d/task" % pid
        try:
            tasks = os.listdir(folder)
        except OSError:
            return
        for task in tasks:
            try:
                with open(os.path.join(folder, task, "schedstat")) as f:
                    waits[task] = int(f.read().split()[1]) / 1e9
            except (OSError, ValueError, IndexError):
                pass

    def now(self):
        """(monotonic time, the application's wait for a core so far), the
        counts read after the time."""
        wall = time.monotonic()
        waits = {}
        self.read_waits(self.pid, waits)
        # Its children's threads too: LeakSanitizer's check at the end runs
        # in a child while it holds every thread of the application.
        try:
            with open("/proc/%d/task/%d/children" % (self.pid, self.pid)) as f:
                children = [int(c) for c in f.read().split()]
        except (OSError, ValueError):
            children = []
        for child in children:
            self.read_waits(child, waits)
        if self.last is not None:
            longest = max([w - self.waits.get(t, 0.0) for t, w in waits.items()] + [0.0])
            self.waited += min(longest, wall - self.last)
        if waits:
            self.waits = waits
        self.last = wall
        return wall, self.waited

    @staticmethod
    def between(start, end):
        return (end[0] - start[0]) - (end[1] - start[1])


class Pending:
    """A report asked for: its kind, its event, where its line ends in the
    FIFO's stream, when it was handed over and when its line was all in the
    FIFO (station clock, and the wall clock the file's time is read on)."""

    def __init__(self, kind, event, end, handed):
        self.kind, self.event, self.end, self.handed = kind, event, end, handed
        self.written = self.written_real = None


class Station:
    def __init__(self, sim, out, bound):
        self.sim = sim
        self.out = out
        self.bound = bound
        self.run_dir = os.path.join(out, "run")
        self.home = os.path.join(out, "home")
        os.makedirs(self.home)
        self.log = open(os.path.join(out, "app.log"), "w")
        self.trips_file = open(os.path.join(out, "round-trips.tsv"), "w")
        self.trips_file.write("event\treport\tseconds\tstation's own seconds\n")
        self.line_index = 0
        self.power_pressed = False
        self.app = None
        self.fd = None
        self.outbox = bytearray()
        self.queued = 0        # bytes handed to the outbox so far
        self.written = 0       # of those, in the FIFO
        self.pending = {}      # report name -> Pending
        self.clock = None
        self.round_trips = []  # (wall seconds, the station's own seconds, event)
        self.latest = {}       # kind -> the last report read

    def start(self):
        self.app = self.sim.SimApp(self.run_dir, home=self.home)
        self.clock = StationClock(self.app.proc.pid)
        print("application: pid %d, run folder %s" % (self.app.proc.pid, self.run_dir), flush=True)
        try:
            self.app.wait_until_started(START_SECONDS)
        except AssertionError as e:
            self.check_output()
            raise Failure("the application did not start: %s" % str(e).splitlines()[0],
                          hangs=self.app.proc.poll() is None)
        fifo = os.path.join(self.run_dir, "control")
        end = time.monotonic() + START_SECONDS
        while self.fd is None:
            try:
                self.fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
            except OSError as e:
                # No reader yet: the FIFO's thread opens it as the application starts.
                if e.errno not in (errno.ENXIO, errno.ENOENT) or time.monotonic() > end:
                    raise Failure("cannot open the control FIFO: %s" % e)
                self.check()
                time.sleep(POLL)

    def send(self, lines):
        """Hands the lines to the FIFO; the offset after them."""
        data = "".join(line + "\n" for line in lines).encode()
        self.outbox += data
        self.queued += len(data)
        self.pump()
        return self.queued

    def pump(self):
        while self.outbox:
            try:
                n = os.write(self.fd, self.outbox)
            except BlockingIOError:
                return
            except BrokenPipeError:
                self.check_output()
                raise Failure("the application closed its control FIFO")
            del self.outbox[:n]
            self.written += n
        # Reports whose line is all in the FIFO: their time starts.
        for entry in self.pending.values():
            if entry.written is None and self.written >= entry.end:
                entry.written_real, entry.written = time.time(), self.clock.now()

    def ask(self, kind, name, event):
        """The report line (sent by the caller) is waited for by check()."""
        self.pending[name] = Pending(kind, event, self.queued, self.clock.now())
        self.pump()

    def check(self):
        """One look at everything: reports, output, the process."""
        self.pump()
        self.check_output()
        self.check_reports()
        if self.app.proc.poll() is not None:
            self.app.finish()
            self.check_output()
            raise Failure("the application ended with status %s" % self.app.proc.returncode)

    def check_output(self):
        lines, self.line_index = self.app.lines_from(self.line_index)
        for line in lines:
            self.log.write(line)
            if self.power_pressed and line.rstrip("\n") == POWER_KEY_LINE:
                continue
            if any(b in line for b in BAD):
                self.log.flush()
                raise Failure("the application wrote %r" % line.rstrip("\n")[:300])
        if lines:
            self.log.flush()

    def check_reports(self):
        # The time is read first: a report missing after it was missing then.
        now = self.clock.now()
        for name, entry in list(self.pending.items()):
            path = os.path.join(self.run_dir, name)
            try:
                written = os.stat(path).st_mtime
            except FileNotFoundError:
                written = None
            if written is None:
                if entry.written is None:
                    waited = StationClock.between(entry.handed, now)
                    if waited > self.bound:
                        raise Failure("the control FIFO took no line for %.1f s of the station's own time (%s)%s"
                                      % (waited, entry.kind, self.process_state()), entry.event, hangs=True)
                elif StationClock.between(entry.written, now) > self.bound:
                    raise Failure("no %s report within %.1f s of the station's own time%s"
                                  % (entry.kind, self.bound, self.process_state()), entry.event, hangs=True)
                continue
            del self.pending[name]
            # The file's time is the answer's: a monkey held up itself reads
            # it late and misjudges nothing. The station's own share leaves
            # out its wait for a core up to now, a little more than the
            # answer's (the wait after it is the machine's, too).
            wall = max(0.0, written - entry.written_real)
            own = wall - (now[1] - entry.written[1])
            if own > self.bound:
                raise Failure("the %s report came after %.2f s, %.2f s of them the station's own, over %.1f s"
                              % (entry.kind, wall, own, self.bound), entry.event)
            self.round_trips.append((wall, max(0.0, own), entry.event))
            self.trips_file.write("%d\t%s\t%.4f\t%.4f\n" % (entry.event, entry.kind, wall, max(0.0, own)))
            self.trips_file.flush()
            with open(path) as f:
                self.latest[entry.kind] = json.load(f)
            os.replace(path, os.path.join(self.out, "last-%s.json" % entry.kind))

    def process_state(self):
        try:
            with open("/proc/%d/stat" % self.app.proc.pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            return ""
        return {"T": " (the application is stopped)", "t": " (the application is held by a tracer)",
                "D": " (the application waits on a device)"}.get(state, "")

    def idle(self, until):
        """Checks until the monotonic time."""
        while True:
            self.check()
            left = until - time.monotonic()
            if left <= 0:
                return
            time.sleep(min(POLL, left))

    def wait_reports(self):
        while self.pending:
            self.idle(time.monotonic() + POLL)

    def wait_end(self, bound):
        """Waits for the process's end for bound seconds of the station's
        own time (read at its end, before it is reaped); its status and the
        seconds, or None when it still runs."""
        began = self.clock.now()
        pid = self.app.proc.pid
        while True:
            ended = os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
            now = self.clock.now()
            seconds = StationClock.between(began, now)
            if ended is not None:
                return self.app.proc.wait(), seconds, now[0] - began[0]
            if seconds > bound:
                return None, seconds, now[0] - began[0]
            time.sleep(POLL)

    def stacks(self):
        """The threads' stacks of a hung application, when gdb is there."""
        gdb = shutil.which("gdb")
        if gdb is None or self.app.proc.poll() is not None:
            return None
        path = os.path.join(self.out, "stacks.txt")
        with open(path, "w") as f:
            try:
                subprocess.run([gdb, "-p", str(self.app.proc.pid), "-batch", "-nx", "-ex", "thread apply all bt"],
                               stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.STDOUT, timeout=STACK_SECONDS)
            except subprocess.TimeoutExpired:
                f.write("\ngdb took over %.0f s\n" % STACK_SECONDS)
        return path

    def close(self):
        if self.app is not None:
            self.app.finish()
            try:
                self.check_output()
            except Failure:
                pass
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        self.log.close()
        self.trips_file.close()


# -- the replay

class Replay:
    """Events as they go to the FIFO, one JSON object a line."""

    def __init__(self, path, header):
        self.file = open(path, "w")
        self.write(dict(header, kind="header"))

    def write(self, record):
        self.file.write(json.dumps(record) + "\n")
        self.file.flush()

    def close(self):
        self.file.close()


def read_replay(path):
    """The header and the events of a replay; a last line cut short (a run
    that died while writing it) is left out."""
    with open(path) as f:
        lines = f.read().splitlines()
    records = []
    for number, text in enumerate(lines, 1):
        try:
            records.append(json.loads(text))
        except ValueError:
            if number == len(lines):
                break
            raise SystemExit("%s:%d: not a replay line" % (path, number))
    if not records or records[0].get("kind") != "header":
        raise SystemExit("%s: no replay header" % path)
    return records[0], [r for r in records[1:] if "lines" in r and r.get("phase", "run") == "run"]


# -- the operator

def centre(control):
    x, y, w, h = control["rect"]
    return x + w / 2, y + h / 2


def on_screen(control):
    x, y, w, h = control["rect"]
    return w > 0 and h > 0 and x + w / 2 >= 0 and y + h / 2 >= 0 and x + w / 2 < SCREEN[0] and y + h / 2 < SCREEN[1]


class Operator:
    """Draws the events from the seed. Each event is (kind, lines)."""

    def __init__(self, rng, scenarios):
        self.rng = rng
        self.scenarios = scenarios
        self.controls = []
        self.held_keys = set()
        self.held_switches = set()
        self.faults = {}       # the line that lets a fault go -> when
        self.follow = []       # (when, kind, lines): the second half of a page move

    def see(self, report):
        self.controls = [c for c in report.get("controls", []) if c.get("enabled") and on_screen(c)]

    def wobble(self):
        r = self.rng
        dx, dy = r.randint(1, 5) * r.choice((-1, 1)), r.randint(0, 5) * r.choice((-1, 1))
        return (dx, dy) if r.random() < 0.5 else (dy, dx)

    def tap_control(self, control, slot=0):
        x, y = centre(control)
        return tap_lines(x, y, self.wobble(), slot, SCREEN)

    def choose(self, weight):
        if not self.controls:
            return None
        return self.rng.choices(self.controls, [weight(c) for c in self.controls])[0]

    def tap(self, now):
        # Buttons and tabs more often than labels and panels.
        def weight(c):
            kind = c.get("class", "")
            return 6 if "Button" in kind else 3 if "ListBoxItem" in kind or "Combo" in kind else 1
        control = self.choose(weight)
        if control is None:
            return self.anywhere(now)
        return "tap " + control["path"].rsplit("/", 1)[-1], self.tap_control(control)

    def anywhere(self, now):
        r = self.rng
        return "tap anywhere", tap_lines(r.uniform(0, SCREEN[0] - 1), r.uniform(0, SCREEN[1] - 1), self.wobble(),
                                         0, SCREEN)

    def stroke(self, slot, steps, reach):
        r = self.rng
        x, y = r.uniform(0, SCREEN[0] - 1), r.uniform(0, SCREEN[1] - 1)
        angle_x, angle_y = r.uniform(-1, 1), r.uniform(-1, 1)
        lines = [touch_line("down", x, y, slot, SCREEN)]
        for step in range(1, steps + 1):
            lines.append(touch_line("move", x + angle_x * reach * step / steps, y + angle_y * reach * step / steps,
                                    slot, SCREEN))
        return lines, "touch up %d" % slot

    def drag(self, now):
        lines, up = self.stroke(0, self.rng.randint(3, 12), self.rng.uniform(30, 600))
        return "drag", lines + [up]

    def flick(self, now):
        lines, up = self.stroke(0, self.rng.randint(1, 2), self.rng.uniform(200, 900))
        return "flick", lines + [up]

    def fingers(self, now):
        count = self.rng.choice((2, 3))
        strokes = [self.stroke(slot, self.rng.randint(1, 6), self.rng.uniform(0, 300)) for slot in range(count)]
        lines = [s[0][0] for s in strokes]
        for step in range(1, max(len(s[0]) for s in strokes)):
            lines += [s[0][step] for s in strokes if step < len(s[0])]
        ups = [s[1] for s in strokes]
        self.rng.shuffle(ups)
        return "%d fingers" % count, lines + ups

    def wheel(self, now):
        r = self.rng
        lines = ["pointer %.5f %.5f" % (r.random(), r.random())]
        for _ in range(r.randint(1, 4)):
            v = r.choice(WHEEL)
            lines.append("wheel %d" % v if r.random() < 0.7 else "wheel %d %d" % (v, r.choice(WHEEL)))
        return "wheel", lines

    def press(self, held, item, down, up, both, hold):
        """A key or switch: let go when held, else now and then (a share
        hold of the time) held down, else pressed and let go."""
        if item in held:
            held.discard(item)
            return [up]
        if self.rng.random() < hold:
            held.add(item)
            return [down]
        return both

    def keys(self, now):
        lines = []
        for _ in range(self.rng.randint(1, 5)):
            code = self.rng.choice(KEYS)
            lines += self.press(self.held_keys, code, "key %d down" % code, "key %d up" % code,
                                ["key %d" % code], 0.15)
        return "keys", lines

    def midi(self, now):
        r = self.rng
        what = r.random()
        if what < 0.5:
            lines = []
            for _ in range(r.randint(1, 4)):
                note = r.choice(SWITCHES) if r.random() < 0.95 else r.choice((0, MIDI_MAX))
                down, up = "midi switch %d 1" % note, "midi switch %d 0" % note
                lines += self.press(self.held_switches, note, down, up, [down, up], 0.2)
            return "switches", lines
        if what < 0.8:
            pot = r.choice(POTS)
            values = [r.choice((0, 1, MIDI_MAX - 1, MIDI_MAX)) if r.random() < 0.3 else r.randint(0, MIDI_MAX)
                      for _ in range(r.randint(1, 8))]
            return "pot %d" % pot, ["midi pot %d %d" % (pot, v) for v in values]
        steps = r.choice((ENCODER_MAX, -ENCODER_MAX)) if r.random() < 0.03 else \
            r.choice((-1, 1)) * r.randint(1, 6)
        return "encoder", ["midi encoder %d %d" % (ENCODER, steps)]

    def fault(self, now):
        r = self.rng
        kind = r.choice(("board", "tool", "loopback", "led"))
        if kind == "board":
            on, off = "fault board silent", "fault board ok"
        elif kind == "tool":
            tool = r.choice(TOOLS)
            on, off = "fault tool %s hang" % tool, "fault tool %s ok" % tool
        elif kind == "loopback":
            on, off = "fault loopback drop %d" % r.randint(0, 40), "fault loopback ok"
        else:
            led = r.randrange(LEDS)
            on, off = "fault led %d stuck" % led, "fault led %d ok" % led
        if off in self.faults:
            del self.faults[off]
            return "fault let go", [off]
        self.faults[off] = now + r.uniform(1.0, 30.0)
        return "fault", [on]

    def cables(self, now):
        return "cables", ["cables " + self.rng.choice(self.scenarios)]

    def page_move(self, now):
        """A button that starts work (or any button), then a tab soon after."""
        r = self.rng
        starts = [c for c in self.controls if c["path"].endswith("Button") and "buttonHolder" not in c["path"]]
        tabs = [c for c in self.controls if "/buttonHolder/" in c["path"]]
        if not starts or not tabs:
            return self.tap(now)
        start = r.choice(starts)
        self.follow.append((now + r.uniform(0.02, 0.4), "page move " + r.choice(tabs)["path"].rsplit("/", 1)[-1],
                            self.tap_control(r.choice(tabs))))
        return "work " + start["path"].rsplit("/", 1)[-1], self.tap_control(start)

    def burst(self, now):
        lines = []
        for _ in range(self.rng.randint(4, 15)):
            lines += self.rng.choice((self.tap, self.tap, self.anywhere, self.keys, self.midi, self.wheel))(now)[1]
        return "burst", lines

    KINDS = (("tap", 30), ("anywhere", 4), ("drag", 5), ("flick", 4), ("fingers", 3), ("wheel", 5),
             ("keys", 8), ("midi", 12), ("fault", 1), ("cables", 0.5), ("page_move", 5), ("burst", 4))

    def due(self, now):
        """What is due by now: faults to let go, the second taps of page moves."""
        events = []
        for off, when in list(self.faults.items()):
            if when is not None and when <= now:
                del self.faults[off]
                events.append(("fault let go", [off]))
        for item in [f for f in self.follow if f[0] <= now]:
            self.follow.remove(item)
            events.append(item[1:])
        return events

    def next_event(self, now):
        names, weights = zip(*self.KINDS)
        return getattr(self, self.rng.choices(names, weights)[0])(now)

    def gap(self):
        r = self.rng
        if r.random() < 0.03:
            return r.uniform(1.0, 5.0)      # the operator looks at the screen
        return r.uniform(0.02, 0.2)

    def let_go(self):
        """The lines that end every fault, held key and held switch."""
        lines = list(self.faults) + ["key %d up" % k for k in sorted(self.held_keys)] \
            + ["midi switch %d 0" % n for n in sorted(self.held_switches)]
        self.faults.clear()
        self.held_keys.clear()
        self.held_switches.clear()
        return lines


# -- the run

class Run:
    def __init__(self, args, sim):
        self.args = args
        self.station = Station(sim, args.out, args.bound)
        self.event = 0
        self.lines = 0
        self.sent = {}         # event -> (seconds in, kind)
        self.t0 = None

    def emit(self, replay, kind, lines, phase="run"):
        """Sends one event, written to the replay first."""
        self.event += 1
        seconds = time.monotonic() - self.t0
        replay.write({"n": self.event, "t": round(seconds, 4), "kind": kind, "lines": lines, "phase": phase})
        self.station.send(lines)
        for line in lines:
            words = line.split()
            if words[0] in ("state", "controls"):
                self.station.ask(words[0], words[1], self.event)
        self.lines += len(lines)
        self.sent[self.event] = (seconds, kind)

    def report_line(self, kind):
        return "%s monkey-%s-%06d.json" % (kind, kind, self.event + 1)

    def where(self, event=None):
        """The event a failure belongs to (by default the last one sent)."""
        if not self.sent:
            return "before the first event"
        number = event if event is not None else self.event
        seconds, kind = self.sent[number]
        later = "" if number == self.event else "; %d events sent since" % (self.event - number)
        return "event %d, %.1f s in: %s%s" % (number, seconds, kind, later)

    def random_run(self, replay, operator):
        s = self.station
        end = self.t0 + self.args.seconds
        next_report = {"controls": self.t0, "state": self.t0 + 0.2}
        at = self.t0
        while True:
            # Reports keep their pace through the operator's pauses (a look
            # at least every 0.1 s at what is due).
            s.idle(min([at, time.monotonic() + 0.1] + [t for kind, t in next_report.items()
                                                        if not any(p.kind == kind for p in s.pending.values())]))
            now = time.monotonic()
            if now >= end:
                return
            if "controls" in s.latest:
                operator.see(s.latest.pop("controls"))
            for kind in ("controls", "state"):
                if next_report[kind] <= now and not any(p.kind == kind for p in s.pending.values()):
                    self.emit(replay, kind, [self.report_line(kind)])
                    next_report[kind] = now + operator.rng.uniform(*REPORT_EVERY)
            if now < at:
                continue
            for kind, lines in operator.due(now - self.t0):
                self.emit(replay, kind, lines)
            kind, lines = operator.next_event(now - self.t0)
            self.emit(replay, kind, lines)
            at = now + operator.gap()

    def replayed_run(self, replay, events):
        for record in events:
            self.station.idle(self.t0 + record["t"])
            self.emit(replay, record["kind"], record["lines"])

    def end(self, replay, operator, how):
        """Faults let go; two top-tab taps move the page; the end line ends
        the process within its bound with status 0."""
        s = self.station
        lines = operator.let_go() + ["fault board ok", "fault loopback ok"]
        self.emit(replay, "end: let go", lines, "end")
        deadline = time.monotonic() + END_SECONDS
        moved = []
        tried, looks = None, 0
        while len(moved) < 2:
            self.emit(replay, "end: controls", [self.report_line("controls")], "end")
            s.wait_reports()
            controls = s.latest.pop("controls")["controls"]
            shown = [c["path"] for c in controls
                     if c["path"].startswith(TOP_PAGES) and c["path"].count("/") == TOP_PAGES.count("/")]
            # What lies over the pages: boxes (windows of their own) and the
            # full-screen controls beside the device view.
            cover = [c["path"] for c in controls if (c["window"] > 0 and "/" not in c["path"])
                     or (c["path"].count("/") == 1 and not c["path"].startswith("mainControl/viewDevice"))]
            if time.monotonic() > deadline:
                raise Failure("the pages stopped listening: %d of two top-tab taps moved the page in %.0f s "
                              "(over them: %s)" % (len(moved), END_SECONDS, ", ".join(cover) or "nothing"),
                              hangs=True)
            if tried is not None:
                if TOP_PAGES + tried in shown:
                    moved.append(tried)
                    tried = None
                    continue
                looks += 1
                if looks < 4:
                    s.idle(time.monotonic() + 0.5)   # a page takes a while to show
                    continue
                tried = None
            tabs = [c for c in controls if c["path"].startswith(TOP_TABS) and c["enabled"]
                    and c["path"].count("/") == TOP_TABS.count("/")
                    and TOP_PAGES + c["path"].rsplit("/", 1)[-1] not in shown]
            if tabs and (looks == 0 or not cover):
                tab = operator.rng.choice(tabs)
                tried, looks = tab["path"].rsplit("/", 1)[-1], 0
                self.emit(replay, "end: tab " + tried, operator.tap_control(tab), "end")
            else:
                # A box or a full-screen image has the screen (whatever the
                # report says of the tabs under it). An operator's ways out:
                # the box's buttons, Esc, the encoder.
                buttons = [c for c in controls if c["enabled"] and c["window"] > 0 and "Button" in c["class"]]
                way = operator.tap_control(operator.rng.choice(buttons)) if buttons else ["key 1", "midi encoder 3 1"]
                self.emit(replay, "end: way out (over the pages: %s)" % (", ".join(cover) or "nothing"), way, "end")
                looks = 0
            s.idle(time.monotonic() + 0.5)
        bound = POWER_SECONDS if how == "power" else QUIT_SECONDS
        s.power_pressed = how == "power"
        self.emit(replay, "end: " + how, [ENDS[how]], "end")
        status, own, wall = s.wait_end(bound)
        if status is None:
            raise Failure("still running %.1f s after %s (%.1f s of them the station's own)%s"
                          % (wall, how, own, s.process_state()), hangs=True)
        s.app.finish()
        s.check_output()
        if status != 0:
            raise Failure("%s ended the application with status %s" % (how, status))
        return wall, own

    def go(self):
        args = self.args
        replay_path = os.path.join(args.out, "replay.jsonl")
        if args.replay:
            header, events = read_replay(args.replay)
            seed, how = header["seed"], header["end"]
            print("replaying %s: %d events, %s at the end" % (args.replay, len(events), how), flush=True)
        else:
            seed = args.seed
            how = random.Random(seed).choices(list(ENDS), (6, 2, 2))[0]
        rng = random.Random(seed)
        scenarios = sorted(os.listdir(os.path.join(args.build, "sim-alsa")))
        operator = Operator(rng, scenarios)
        replay = Replay(replay_path, {"seed": seed, "seconds": args.seconds, "bound": args.bound, "end": how,
                                      "replayed": args.replay, "build": args.build})
        s = self.station
        began = time.monotonic()
        try:
            try:
                s.start()
                self.t0 = time.monotonic()
                if args.replay:
                    self.replayed_run(replay, events)
                else:
                    self.random_run(replay, operator)
                s.wait_reports()
                quit_seconds = self.end(replay, operator, how)
            except Failure as failure:
                line = "FAIL: %s (%s); replay: %s" % (failure.what, self.where(failure.event), replay_path)
                print(line, flush=True)
                replay.write({"kind": "result", "result": line})
                if failure.hangs:
                    stacks = s.stacks()
                    if stacks:
                        print("stacks: " + stacks, flush=True)
                return 1
        finally:
            s.close()
            replay.close()
        trips = [t[0] for t in s.round_trips]
        slowest = max(s.round_trips)
        own = max(t[1] for t in s.round_trips)
        line = ("PASS: seed %d, %d events (%d lines) in %.0f s; %d reports, round trips median %.3f s, "
                "max %.3f s (event %d: %s), the station's own time at most %.3f s; %s ended it in %.1f s (%.1f s its own)"
                % (seed, self.event, self.lines, time.monotonic() - began, len(trips), statistics.median(trips),
                   slowest[0], slowest[2], self.sent[slowest[2]][1], own, how, quit_seconds[0], quit_seconds[1]))
        print(line, flush=True)
        with open(replay_path, "a") as f:
            f.write(json.dumps({"kind": "result", "result": line}) + "\n")
        return 0


def prepare_out(out, build):
    if out is None:
        out = tempfile.mkdtemp(prefix="kz_monkey_", dir=build)
    out = os.path.abspath(out)
    if os.path.isdir(out) and os.listdir(out):
        if not os.path.exists(os.path.join(out, MARK)):
            raise SystemExit("monkey: %s holds other files; give a new or empty folder" % out)
        shutil.rmtree(out)
    os.makedirs(out, exist_ok=True)
    open(os.path.join(out, MARK), "w").close()
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build tree whose KD31TestApp-sim and sim-alsa it uses")
    parser.add_argument("--seed", type=int, default=1, help="the seed every choice comes from (default 1)")
    parser.add_argument("--seconds", type=float, default=60.0, help="how long it acts before the end (default 60)")
    parser.add_argument("--out", help="its folder: run folder, app.log, last reports, replay.jsonl")
    parser.add_argument("--replay", metavar="FILE", help="send the events of an earlier run's replay.jsonl again")
    parser.add_argument("--bound", type=float, default=ROUND_TRIP_SECONDS,
                        help="seconds a report may take (default %.1f)" % ROUND_TRIP_SECONDS)
    args = parser.parse_args()
    if args.seconds <= 0 or args.bound <= 0:
        parser.error("--seconds and --bound must be positive")
    args.build = os.path.abspath(args.build)
    if not os.access(os.path.join(args.build, "KD31TestApp-sim"), os.X_OK):
        parser.error("no KD31TestApp-sim in " + args.build)
    if args.replay:
        args.replay = os.path.abspath(args.replay)
    args.out = prepare_out(args.out, args.build)
    os.environ["KZ_BUILD_DIR"] = args.build
    sys.path.insert(0, os.path.join(ROOT, "tests", "application"))
    import sim_app_test
    # A stop from outside (ctest's timeout, Ctrl-C) ends the application too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    return Run(args, sim_app_test).go()


if __name__ == "__main__":
    sys.exit(main())
