#!/usr/bin/env python3
"""KD31TestApp-sim driven through its control FIFO on temporary run
directories: start-up, screenshots, quit, the single-instance lock, settings,
the start-up error box, hot keys and the power key with its shutdown."""

import errno
import itertools
import json
import os
import plistlib
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.parsers.expat

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from finger import tap_lines  # noqa: E402,F401  (the app tests' taps)
import pictures  # noqa: E402

# Absolute: the application resolves a report's relative path in its run
# folder, not here.
BUILD = os.path.abspath(os.environ["KZ_BUILD_DIR"])
SIM = os.path.join(BUILD, "KD31TestApp-sim")
BOARD = os.path.join(BUILD, "KD31TestApp")
ALSA = os.path.join(BUILD, "sim-alsa", "default")
# The fonts the application draws with (fonts-dejavu-core).
DEJAVU = "/usr/share/fonts/truetype/dejavu"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "application")
STARTUP_KEY = "LDeviceView::ProcessIdle Sending Key: VKEY_RETURN"
# The switch test's last label as the page takes the focus.
SWITCHES_LISTEN = "footSwitch12 SetEnableMidiInput(true)"
TIMEOUT = 120.0  # generous: sanitizer builds on a loaded machine


def wait_for(condition, what, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def write_control(fifo, text, running, timeout=TIMEOUT):
    """Writes text to an application's control FIFO once the application
    reads it. A FIFO left behind by an earlier session (one that a signal
    ended) is no reader: the application makes its own afresh at the path,
    so opening waits for a reader there instead of blocking on the old one.
    Nothing is written when running() turns false first."""
    end = time.monotonic() + timeout
    while True:
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
            break
        except OSError as e:
            if e.errno not in (errno.ENOENT, errno.ENXIO):
                raise
        if not running():
            return
        assert time.monotonic() < end, "no reader on the control FIFO " + fifo
        time.sleep(0.05)
    try:
        os.set_blocking(fd, True)
        data = text.encode()
        while data:
            data = data[os.write(fd, data):]
    finally:
        os.close(fd)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", head[16:24])


# Live values on the device page as it boots: the times in the user-interface
# page's MIDI monitor (x, y, width, height on the upright 1280 x 800 screen).
DEVICE_PAGE_MASKS = ((880, 170, 140, 560),)


def same_picture(shot, reference, masks=()):
    """Whether the two PNG files show the same pixels outside the masks."""
    with open(shot, "rb") as a, open(reference, "rb") as b:
        if a.read() == b.read():
            return True
    if not masks:
        return False
    return pictures.same_outside(pictures.load(shot), pictures.reference(reference), masks)


def screen_differs(app, reference, masks=()):
    """Screenshots of app until one equals the reference PNG outside masks
    (a change shows at the next repaint): None then, else the last shot.
    With KZ_RENEW_REFERENCES=1 the screen becomes the reference once three
    shots agree."""
    renew = os.environ.get("KZ_RENEW_REFERENCES") == "1"
    name = os.path.basename(reference)[:-4]
    shots = []
    for attempt in range(40):
        shot = app.screenshot("%s-%d.png" % (name, attempt))
        with open(shot, "rb") as f:
            shots.append(f.read())
        if renew:
            if len(shots) >= 3 and shots[-1] == shots[-2] == shots[-3]:
                shutil.copyfile(shot, reference)
                return None
        elif same_picture(shot, reference, masks):
            return None
    return shot


def end_process(proc, reader, timeout):
    """Waits up to timeout for a process whose output reader is the
    thread reader, kills it if it still runs, and closes its pipes once
    the reader has read all: its status."""
    try:
        proc.wait(timeout)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        reader.join()
        for pipe in (proc.stdout, proc.stdin):
            if pipe is not None:
                pipe.close()
    return proc.returncode


# Every process a test started, so that a failing test leaves none behind.
STARTED = []
# Report names never repeat in a test process, so no earlier report is read
# for a new one.
_REPORT_NUMBERS = itertools.count(1)


class SimApp:
    """One KD31TestApp-sim process on a run directory."""

    def __init__(self, run_dir, exe=SIM, home=None, env=None):
        self.run_dir = run_dir
        env = dict(os.environ, XDG_CONFIG_HOME=ALSA, **(env or {}))
        if home is not None:
            env["HOME"] = home
        # Killed with the test process too (a ctest timeout, a stopped run),
        # where no clean-up of ours runs.
        self.proc = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", exe, run_dir], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.output = None
        # Read as it comes: a test can wait for a line, and a full pipe never
        # holds the application up.
        self._lines = []
        self._lines_lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        STARTED.append(self)

    def _read(self):
        for line in self.proc.stdout:
            with self._lines_lock:
                self._lines.append(line)

    def output_so_far(self):
        with self._lines_lock:
            return "".join(self._lines)

    def lines_from(self, index):
        """The output's lines from number index on, and the number after
        them: a reader that keeps the number reads each line once."""
        with self._lines_lock:
            return self._lines[index:], len(self._lines)

    def wait_for_output(self, text, timeout=TIMEOUT):
        """Waits until the application has written text; fails when it ended first."""
        wait_for(lambda: text in self.output_so_far() or self.proc.poll() is not None, repr(text), timeout)
        if text not in self.output_so_far():
            self._reader.join()
            assert text in self.output_so_far(), "the application ended without %r: %s" % (text, self.finish())

    def wait_until_started(self, timeout=TIMEOUT):
        """Waits until the device page's two start-up Enter presses have gone:
        the first took the operator into the switch test (its labels
        listen)."""
        def started():
            text = self.output_so_far()
            first = text.find(STARTUP_KEY)
            return first >= 0 and text.find(STARTUP_KEY, first + 1) >= 0 and text.find(SWITCHES_LISTEN, first) >= 0
        wait_for(lambda: started() or self.proc.poll() is not None, "the start-up keys", timeout)
        self.assert_running()

    @property
    def fifo(self):
        return os.path.join(self.run_dir, "control")

    def send(self, *lines):
        write_control(self.fifo, "".join(line + "\n" for line in lines), lambda: self.proc.poll() is None)

    def screenshot(self, name):
        """Asks for a screenshot until one is written (the first ones may come
        before the application is up)."""
        path = os.path.join(self.run_dir, "screenshots", name)
        end = time.monotonic() + TIMEOUT
        while not os.path.exists(path):
            self.assert_running()
            assert time.monotonic() < end, "no screenshot"
            self.send("screenshot " + name)
            # Asked again after a while: a loaded machine under the sanitizers
            # may take that long, and the overall bound still holds.
            end_of_ask = time.monotonic() + 20
            while not os.path.exists(path) and self.proc.poll() is None and time.monotonic() < end_of_ask:
                time.sleep(0.05)
        return path

    def report(self, verb, timeout=TIMEOUT):
        """The "state" or "controls" report, asked for under a fresh name in
        the run directory and read once written whole."""
        path = os.path.join(self.run_dir, "%s-%d.json" % (verb, next(_REPORT_NUMBERS)))
        self.send("%s %s" % (verb, path))
        wait_for(lambda: os.path.exists(path) or self.proc.poll() is not None, "the %s report" % verb, timeout)
        self.assert_running()
        with open(path) as f:
            return json.load(f)

    def assert_running(self):
        if self.proc.poll() is not None:
            raise AssertionError("the application ended: " + self.finish())

    def wait(self, timeout=TIMEOUT):
        try:
            self.proc.wait(timeout)
        finally:
            self.finish()
        return self.proc.returncode

    def finish(self):
        if self.output is None:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self._reader.join()
            self.proc.stdout.close()
            self.output = self.output_so_far()
        return self.output

    def quit_and_wait(self, timeout=TIMEOUT):
        self.send("quit")
        started = time.monotonic()
        status = self.wait(timeout)
        return status, time.monotonic() - started


def app_with_resources(root, edit):
    """A copy of the application (hard link) with its own Resources, changed by edit(folder)."""
    folder = os.path.join(root, "app")
    os.makedirs(folder)
    exe = os.path.join(folder, "KD31TestApp-sim")
    os.link(SIM, exe)
    shutil.copy2(os.path.join(BUILD, "DeviceControlClient.dylib"), folder)
    shutil.copytree(os.path.join(BUILD, "Resources"), os.path.join(folder, "Resources"))
    edit(os.path.join(folder, "Resources"))
    return exe


def rewrite(path, change):
    with open(path) as f:
        text = change(f.read())
    with open(path, "w") as f:
        f.write(text)


class PageAppTest(unittest.TestCase):
    """The application started on a temporary run directory under the build
    tree for each case, stopped and removed after it."""
    PREFIX = "kz_page_"

    def start_app(self, run_dir, home):
        return SimApp(run_dir, home=home)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix=self.PREFIX, dir=BUILD)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.app = self.start_app(os.path.join(self.tmp, "run"), self.home)
        self.app.wait_until_started()

    def tearDown(self):
        while STARTED:
            STARTED.pop().finish()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def tap_at(self, x, y, times=1):
        """Taps at a pixel of the upright 1280 x 800 screen, a finger's way."""
        self.app.send(*[line for _ in range(times) for line in tap_lines(x, y)])


class SimAppTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_simapp_", dir=BUILD)
        self.run_dir = os.path.join(self.tmp, "run")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)

    def tearDown(self):
        while STARTED:
            STARTED.pop().finish()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def expect_reference(self, shot, name, masks=DEVICE_PAGE_MASKS):
        """The shot equals tests/fixtures/application/NAME byte for byte; with
        KZ_RENEW_REFERENCES=1 it becomes the reference instead."""
        reference = os.path.join(FIXTURES, name)
        if os.environ.get("KZ_RENEW_REFERENCES") == "1":
            shutil.copyfile(shot, reference)
            return
        self.assertTrue(same_picture(shot, reference, masks),
                        "the screenshot differs from tests/fixtures/application/" + name)

    def test_screenshot_quit_second_instance_and_settings(self):
        var_before = os.path.exists("/var/AppSettings.ini")
        # An old limits file must be gone before anything reads it.
        os.makedirs(os.path.join(self.run_dir, "board", "var"))
        stale = os.path.join(self.run_dir, "board", "var", "AppSettings.ini")
        with open(stale, "w") as f:
            f.write("stale")
        app = SimApp(self.run_dir, home=self.home)
        shot = app.screenshot("s.png")
        self.assertEqual(png_size(shot), (1280, 800))
        # The start-up screen shows no live values: the same encoder gives the same file.
        self.expect_reference(shot, "startup.png")
        # The audio quality pages write the limits they use afresh.
        if os.path.exists(stale):
            with open(stale) as f:
                self.assertNotEqual(f.read(), "stale")

        second = SimApp(self.run_dir, home=self.home)
        self.assertEqual(second.wait(), 0)
        self.assertIn("Another instance is running - quitting...", second.output)

        app.send("this is no command", "midi switch 999 1")
        app.send("screenshot /nonexistent-dir/x.png")
        app.screenshot("after.png")
        status, seconds = app.quit_and_wait()
        self.assertEqual(status, 0, app.output)
        # Only a hang: a loaded machine under the sanitizers slows a quit.
        self.assertLess(seconds, 30.0)
        out = app.output
        self.assertIn('control: cannot use the line "this is no command"', out)
        self.assertIn('control: cannot use the line "midi switch 999 1"', out)
        self.assertIn("no screenshot written to /nonexistent-dir/x.png", out)
        self.assertRegex(out, r"Audio device found: [1-9]")
        self.assertRegex(out, r'Audio device #\d+: "QB17')
        count = int(out.split("Audio device found: ")[1].split()[0])
        self.assertEqual(out.count("Audio device #"), count)
        self.assertIn("Instance lock: " + self.run_dir + "\n", out)
        # The sticks the board booted with are unmounted at the start, none fails.
        self.assertIn("Device unmounted: " + self.run_dir + "/board/dev/sda1", out)
        self.assertNotIn("Failed to unmount", out)
        self.assertEqual(os.listdir(self.home), [], "the home folder stays untouched")
        self.assertEqual(os.path.exists("/var/AppSettings.ini"), var_before)

    def test_three_starts_in_one_run_directory_each_boot_to_the_device_page(self):
        settings = os.path.join(self.run_dir, "board", "root", ".config", "UserSettings.ini")
        left = os.path.join(self.run_dir, "board", "tmp", "aqt2-left", "recording.wav")
        for start in range(3):
            with self.subTest(start=start):
                if start > 0:
                    # What the last run left in the board's /tmp.
                    os.makedirs(os.path.dirname(left), exist_ok=True)
                    with open(left, "w") as f:
                        f.write("RIFF")
                app = SimApp(self.run_dir, home=self.home)
                shot = app.screenshot("start-%d.png" % start)
                self.assertFalse(os.path.exists(os.path.dirname(left)), "the board's /tmp starts empty")
                self.expect_reference(shot, "startup.png")
                status, _ = app.quit_and_wait()
                self.assertEqual(status, 0, app.output)
                self.assertNotIn("Cannot seed", app.output)
                # The settings the first run wrote are still there.
                self.assertTrue(os.path.exists(settings), app.output)

    def test_screenshots_are_upright(self):
        # A mark in the main control's top-left corner must come out at the
        # top left of the 1280x800 picture, whichever way the panel is mounted.
        def add_mark(folder):
            def change(text):
                text = text.replace("</Colorizers>",
                                    '<Colorizer Name="Mark" ColorType="Color" Color="0xFFE0A020"/></Colorizers>')
                text = text.replace("</Parts>",
                                    '<Part Name="Mark" Width="120" Height="40" ResizeType="Stretch" '
                                    'ColorizerName="Mark"/></Parts>')
                return text.replace(
                    'OffsetBottom="0"/>\n      </Look>',
                    'OffsetBottom="0"/>\n        <NonClientParts>'
                    '<NonClientPart Name="Mark" OffsetLeft="0" OffsetTop="0"/></NonClientParts>\n      </Look>')
            rewrite(os.path.join(folder, "Skins.xml"), change)
            with open(os.path.join(folder, "Skins.xml")) as f:
                assert 'NonClientPart Name="Mark"' in f.read(), "the mark did not go into the skin"

        exe = app_with_resources(self.tmp, add_mark)
        app = SimApp(self.run_dir, exe=exe, home=self.home)
        shot = app.screenshot("mark.png")
        self.expect_reference(shot, "upright.png")
        self.assertEqual(app.quit_and_wait()[0], 0, app.output)

    def test_saved_skin_index_beyond_the_skins_selects_the_last(self):
        def add_second_skin(text):
            start = text.index('<Skin Name="Default"')
            end = text.index("</Skin>\n", start) + len("</Skin>\n")
            return text[:end] + text[start:end].replace('Name="Default"', 'Name="Second"', 1) + text[end:]

        def two_skins(resources):
            rewrite(os.path.join(resources, "Skins.xml"), add_second_skin)
        exe = app_with_resources(self.tmp, two_skins)
        config = os.path.join(self.run_dir, "board", "root", ".config")
        os.makedirs(config)
        settings = os.path.join(config, "UserSettings.ini")
        with open(settings, "wb") as f:
            plistlib.dump({"1_0_0": {"CurrentSkinIndex": 7}}, f)
        app = SimApp(self.run_dir, exe=exe, home=self.home)
        app.screenshot("s.png")
        status, _ = app.quit_and_wait()
        self.assertEqual(status, 0, app.output)
        with open(settings, "rb") as f:
            self.assertEqual(plistlib.load(f)["1_0_0"]["CurrentSkinIndex"], 1)

    def test_start_up_failures_show_one_box_and_end_with_their_status(self):
        def truncate(name):
            def edit(resources):
                rewrite(os.path.join(resources, name), lambda t: t[:len(t) // 2])
            return edit

        def without_skins(text):
            start = text.index('<Skin Name="Default"')
            return text[:start] + text[text.index("</Skin>\n  </Skins>") + len("</Skin>\n"):]

        def line_of_half(name):
            """Where expat stops in the first half of the file."""
            with open(os.path.join(BUILD, "Resources", name)) as f:
                text = f.read()
            parser = xml.parsers.expat.ParserCreate()
            try:
                parser.Parse(text[:len(text) // 2], True)
            except xml.parsers.expat.ExpatError as e:
                return e.lineno
            raise AssertionError("half of %s parses" % name)

        def fonts(cut=(), without=(), only=None):
            """A font folder of the case's own (JUCE_FONT_PATH), never the
            system's: the DejaVu faces (or only those named), those in cut
            cut to a third, those in without left out."""
            folder = tempfile.mkdtemp(prefix="fonts-", dir=self.tmp)
            for name in sorted(os.listdir(DEJAVU)):
                if name in without or (only is not None and name not in only):
                    continue
                with open(os.path.join(DEJAVU, name), "rb") as f:
                    face = f.read()
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(face[:len(face) // 3] if name in cut else face)
            return {"JUCE_FONT_PATH": folder}

        def damaged_font():
            """The skin's face cut short; another face draws the box."""
            return fonts(cut=("DejaVuSans.ttf",), only=("DejaVuSans.ttf", "DejaVuSansMono.ttf"))

        def remove(*name):
            return lambda r: os.remove(os.path.join(r, *name))

        def cut_short(*name):
            def edit(resources):
                with open(os.path.join(resources, *name), "rb") as f:
                    data = f.read()
                with open(os.path.join(resources, *name), "wb") as f:
                    f.write(data[:len(data) // 2])
            return edit

        # The box has the built-in text until the resources are loaded, then
        # the framework strings' text; drawn in another face it is found by
        # the controls report only.
        builtin, strings, elsewhere = "startup-error-builtin.png", "startup-error.png", None
        # The box ends the start by every way an operator or a test stand
        # ends a run: Enter (its button), the stand's quit, F4, the power key.
        enter, quit, f4, power = "key 28", "quit", "key 62", "key 116"
        # (name, change to Resources, line the log must hold, box, line that
        # closes it, environment)
        cases = (
            ("no skin file", remove("Skins.xml"), r"Resources: cannot open \S*Skins\.xml", builtin, enter),
            ("truncated skins", truncate("Skins.xml"),
             r"Resources: parse failed in Skins\.xml at line %d: " % line_of_half("Skins.xml"), builtin, quit),
            ("truncated strings", truncate("StringTables.xml"),
             r"Resources: parse failed in StringTables\.xml at line %d: " % line_of_half("StringTables.xml"),
             builtin, f4),
            ("no main control", lambda r: rewrite(os.path.join(r, "Skins.xml"),
                                                  lambda t: t.replace('Name="mainControl"', 'Name="other"')),
             r"Start-up failed: ", strings, power),
            ("no skin section", lambda r: rewrite(os.path.join(r, "Skins.xml"), without_skins),
             r"Framework initialisation failed: Runtime Error : No skin loaded", strings, quit),
            ("no image", remove("images", "arrow-down.png"),
             r'Resources: the image "\S*/images/arrow-down\.png" of part "ArrowDown" does not load', strings, enter),
            ("damaged image", cut_short("images", "arrow-up.png"),
             r'Resources: the image "\S*/images/arrow-up\.png" of part "ArrowUp" does not load', strings, power),
            ("no font", lambda r: rewrite(os.path.join(r, "Skins.xml"),
                                          lambda t: t.replace('XLat="DejaVu Sans"', 'XLat="DejaVu Sans Wide"')),
             r'Resources: the font "DejaVu Sans Wide" \(plain\) that the skin names does not load', strings, quit),
            ("damaged font", lambda r: None,
             r'Resources: the font "DejaVu Sans" \(plain\) that the skin names does not load', elsewhere, f4,
             damaged_font),
            # The family's other faces are there: JUCE would draw in its bold.
            ("no regular face", lambda r: None,
             r'Resources: the font "DejaVu Sans" \(plain\) that the skin names does not load', elsewhere, enter,
             lambda: fonts(without=("DejaVuSans.ttf",))),
            ("regular face cut short", lambda r: None,
             r'Resources: the font "DejaVu Sans" \(plain\) that the skin names does not load', elsewhere, power,
             lambda: fonts(cut=("DejaVuSans.ttf",))),
            ("no string table", remove("StringTables.xml"),
             r"Resources: cannot open \S*StringTables\.xml", builtin, power),
            ("no framework strings", remove("FrameworkStrings.xml"),
             r"Resources: cannot open \S*FrameworkStrings\.xml", builtin, quit),
        )
        for name, edit, line, box, close, *environment in cases:
            with self.subTest(name, close=close):
                root = os.path.join(self.tmp, name.replace(" ", "_"))
                exe = app_with_resources(root, edit)
                run = os.path.join(root, "run")
                app = SimApp(run, exe=exe, home=self.home, env=environment[0]() if environment else None)
                shot = app.screenshot("box.png")
                # The box says what the start-up box says, whatever broke;
                # it alone takes input, its button among its controls.
                if box is not None:
                    self.expect_reference(shot, box, masks=())
                report = app.report("controls")
                self.assertEqual([w["title"] for w in report["windows"] if w["takesInput"]], ["Error"], report)
                self.assertTrue(any(c["path"].endswith("/OK") and c["enabled"] for c in report["controls"]), report)
                app.send(close)
                self.assertEqual(app.wait(), 3, app.output)
                self.assertEqual(app.output.count("Start-up failed"), 1, app.output)
                self.assertRegex(app.output, line)
                self.assertNotIn("Assertion failure", app.output)

    def test_every_failed_start_ends_with_its_status(self):
        def full_disk():
            # No file may grow past a byte: the board's files cannot be copied.
            resource.setrlimit(resource.RLIMIT_FSIZE, (1, 1))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        def parent_is_a_file(run):
            with open(os.path.dirname(run), "w") as f:
                f.write("not a folder")

        def folder_for_the_fifo(run):
            os.makedirs(os.path.join(run, "control", "inside"))

        # (name, whether the run directory is given, what is in its place
        # before, a limit of the process, status, what the output says)
        cases = (
            ("no run directory", False, None, None, 2, "Usage: "),
            ("a run directory under a file", True, parent_is_a_file, None, 3,
             "Cannot open the instance lock {run}: "),
            ("a full disk", True, None, full_disk, 3,
             "Cannot seed the simulated board in {run}/board: cannot copy {run}/board/"),
            ("a folder where the FIFO goes", True, folder_for_the_fifo, None, 3,
             "Cannot make the control FIFO {run}/control: "),
        )
        for name, given, prepare, limit, status, line in cases:
            with self.subTest(name):
                run = os.path.join(self.tmp, name.replace(" ", "_"), "parent", "run")
                os.makedirs(os.path.dirname(os.path.dirname(run)))
                (prepare or (lambda r: os.makedirs(os.path.dirname(r))))(run)
                proc = subprocess.run([SIM] + ([run] if given else []), stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True, timeout=TIMEOUT, preexec_fn=limit,
                                      env=dict(os.environ, XDG_CONFIG_HOME=ALSA, HOME=self.home))
                self.assertEqual(proc.returncode, status, proc.stdout)
                self.assertIn(line.format(run=run), proc.stdout)

    def test_f4_hot_key_quits_and_the_power_key_is_logged_once(self):
        app = SimApp(self.run_dir, home=self.home)
        app.screenshot("s.png")
        app.send("key 116")
        app.screenshot("after-power.png")
        app.send("key 62")
        self.assertEqual(app.wait(), 0, app.output)
        self.assertEqual(app.output.count("LApplication::OnPowerButtonPressed"), 1, app.output)

    def test_a_keyboard_break_leaves_no_control_fifo(self):
        # The break ends the process at once, without unwinding: its FIFO
        # goes with it, or a writer's open would block on a FIFO nobody reads.
        app = SimApp(self.run_dir, home=self.home)
        app.wait_until_started()
        self.assertTrue(stat.S_ISFIFO(os.lstat(app.fifo).st_mode))
        app.proc.send_signal(signal.SIGINT)
        self.assertEqual(app.wait(), 1, app.output)
        self.assertFalse(os.path.lexists(app.fifo), "a control FIFO left behind: " + app.fifo)

    def test_power_key_shows_the_shutdown_panel_and_the_run_ends_by_itself(self):
        app = SimApp(self.run_dir, home=self.home)
        app.screenshot("before.png")
        with open(os.path.join(FIXTURES, "shutdown.png"), "rb") as f:
            expected = f.read()
        pressed = time.monotonic()
        app.send("key 116")
        # The panel shows at the next repaint: shots until one matches, while
        # the run lasts.
        shots = []
        for attempt in range(20):
            shot = app.screenshot("shutdown-%d.png" % attempt)
            shots.append(shot)
            with open(shot, "rb") as f:
                if f.read() == expected:
                    break
        else:
            self.fail("no screenshot matches tests/fixtures/application/shutdown.png: " + shots[-1])
        self.assertEqual(app.wait(), 0, app.output)
        self.assertGreater(time.monotonic() - pressed, 6.0, "poweroff waits more than 6 s")
        out = app.output
        self.assertEqual(out.count("LApplication::OnPowerButtonPressed"), 1, out)
        self.assertEqual(out.count("LPX04TestAppDeviceView::ProcessIdle: Initiating shutdown"), 1, out)

    def test_board_executable_stops_at_the_display(self):
        # Started with an empty working folder and home: it says why it
        # stops, ends with its own status (no signal) and writes nothing.
        work = os.path.join(self.tmp, "work")
        os.makedirs(work)
        proc = subprocess.run([BOARD], capture_output=True, text=True, timeout=TIMEOUT, cwd=work,
                              env=dict(os.environ, HOME=self.home))
        self.assertEqual(proc.returncode, 4, proc.stderr)
        self.assertIn("No display: the DRM device could not be opened (/dev/dri/card0: ", proc.stderr)
        self.assertIn("; nothing was started.\n", proc.stderr)
        self.assertNotIn("Instance lock", proc.stderr)
        self.assertEqual(os.listdir(work), [])
        self.assertEqual(os.listdir(self.home), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
