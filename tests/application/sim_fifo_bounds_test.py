#!/usr/bin/env python3
"""KD31TestApp-sim's control FIFO against bad lines: numbers past their
bounds, waits too long, a line too long, report targets that are not regular
files, names that step out of the run directory or name what the run owns
(its FIFO, its log, its board). After them the application still answers
"state" and quits with status 0 within 5 s, nothing beside the named targets
has changed, the nodes at the targets are still there, and a second instance
is still refused.
Reports asked for while the application quits, and a wait under way when it
stops, hold up its exit no more than that."""

import errno
import json
import os
import shutil
import socket
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test  # noqa: E402  (SimApp, wait_for, the build paths)
from sim_app_test import SimApp, wait_for  # noqa: E402

# Seconds from "quit" to the end of the process: catches a hang (the reader
# held by a 60 s wait) with room for ThreadSanitizer on a loaded machine.
QUIT_LIMIT = 30.0
LONG_LINE = 50 * 1024 * 1024


def listing(root, skip):
    """path -> (type, size, mtime) of everything under root but skip."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) != skip]
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            kind = stat.S_IFMT(info.st_mode)
            entries[path] = (kind, info.st_size if kind == stat.S_IFREG else 0,
                             info.st_mtime_ns if kind == stat.S_IFREG else 0)
    return entries


def send_if_read(fifo, text):
    """Writes text if a reader has the FIFO open; never waits for one (the
    application may be gone)."""
    try:
        fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    except OSError as e:
        if e.errno in (errno.ENXIO, errno.ENOENT):
            return False
        raise
    try:
        os.set_blocking(fd, True)
        os.write(fd, text.encode())
    except BrokenPipeError:
        return False
    finally:
        os.close(fd)
    return True


class SandboxTest(unittest.TestCase):
    """A temporary sandbox folder under the build tree around the run
    directory, removed after the case with whatever it started."""

    def setUp(self):
        self.sandbox = tempfile.mkdtemp(prefix="kz_fifo_", dir=sim_app_test.BUILD)
        self.run_dir = os.path.join(self.sandbox, "run")
        self.home = os.path.join(self.sandbox, "home")
        os.makedirs(self.home)

    def tearDown(self):
        while sim_app_test.STARTED:
            sim_app_test.STARTED.pop().finish()
        shutil.rmtree(self.sandbox, ignore_errors=True)

    def started(self, run_dir=None):
        app = SimApp(run_dir or self.run_dir, home=self.home)
        app.screenshot("up.png")
        return app


class FifoBoundsTest(SandboxTest):

    def quit_within_limit(self, app):
        status, seconds = app.quit_and_wait()
        self.assertEqual(status, 0, app.output)
        self.assertLess(seconds, QUIT_LIMIT, app.output)
        self.assertNotIn("Sanitizer", app.output)
        self.assertNotIn("runtime error", app.output)

    def test_bad_lines_are_refused_and_change_nothing(self):
        app = self.started()
        run, shots = self.run_dir, os.path.join(self.run_dir, "screenshots")
        outside = os.path.join(self.sandbox, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "kept.txt"), "w") as f:
            f.write("outside the run")
        with open(os.path.join(run, "kept.txt"), "w") as f:
            f.write("inside the run")
        # Targets that are no regular files: none may be replaced or removed.
        nodes = {
            os.path.join(run, "fifo.json"): stat.S_IFIFO,
            os.path.join(shots, "fifo.png"): stat.S_IFIFO,
            os.path.join(run, "socket.json"): stat.S_IFSOCK,
            os.path.join(run, "null.json"): stat.S_IFLNK,
            os.path.join(run, "empty.json"): stat.S_IFDIR,
            os.path.join(shots, "empty.png"): stat.S_IFDIR,
        }
        for path, kind in nodes.items():
            if kind == stat.S_IFIFO:
                os.mkfifo(path)
            elif kind == stat.S_IFSOCK:
                with socket.socket(socket.AF_UNIX) as s:
                    s.bind(path)
            elif kind == stat.S_IFLNK:
                os.symlink("/dev/null", path)
            else:
                os.mkdir(path)
        if os.geteuid() == 0:
            # A device node of the sandbox's own (the system's stay out of reach).
            device = os.path.join(run, "device.json")
            os.mknod(device, stat.S_IFCHR | 0o600, os.makedev(1, 3))
            nodes[device] = stat.S_IFCHR

        cannot = 'control: cannot use the line "%s"'
        cases = [
            ("hotplug 1 1", cannot),                        # the panel has one connector
            ("hotplug 5 1", cannot),
            ("midi encoder 3 -2147483648", cannot),
            ("midi encoder 3 2147483647", cannot),
            ("midi encoder 3 1001", cannot),
            ("midi switch 128 1", cannot),
            ("midi switch 3 2", cannot),
            ("midi pot 3 128", cannot),
            ("touch down 10 0.5 0.5", cannot),
            ("key 768", cannot),
            ("wheel 1e308", cannot),
            ("fault led 12 stuck", cannot),
            ("fault led 99999999999999999999 stuck", cannot),
            ("fault loopback drop 99999999999", cannot),
            ("wait 2147483647", cannot),
            ("wait 60001", cannot),
            ("state ../x.json", cannot),
            ("controls ../x.json", cannot),
            ("screenshot ../../x.png", cannot),
            ("state name with spaces.json", cannot),
            # What the run owns: its FIFO, its log, its board and its settings.
            ("state control", cannot),
            ("controls app.log", cannot),
            ("state board", cannot),
            ("screenshot " + os.path.join(run, "control"), cannot),
            ("state board/proc/stat", cannot),
            ("controls " + os.path.join(run, "board", "var", "AppSettings.ini"), cannot),
            ("state board/root/.config/UserSettings.ini", cannot),
            ("screenshot " + os.path.join(outside, "run-link", "board", "dev", "rtc"), cannot),
            ("state fifo.json", "control: no state written to " + os.path.join(run, "fifo.json")),
            ("controls socket.json", "control: no controls written to " + os.path.join(run, "socket.json")),
            ("state null.json", "control: no state written to " + os.path.join(run, "null.json")),
            ("state empty.json", "control: no state written to " + os.path.join(run, "empty.json")),
            ("screenshot fifo.png", "control: no screenshot written to " + os.path.join(shots, "fifo.png")),
            ("screenshot " + os.path.join(shots, "empty.png"),
             "control: no screenshot written to " + os.path.join(shots, "empty.png")),
        ]
        # Owned files of the board: none may be replaced.
        board_files = [os.path.join(run, "board", *p.split("/")) for p in
                       ("dev/rtc", "var/AppSettings.ini", "root/.config/UserSettings.ini")]
        os.symlink(run, os.path.join(outside, "run-link"))
        with open(os.path.join(run, "app.log"), "w") as f:
            f.write("the log")
        if os.geteuid() == 0:
            cases.append(("state device.json", "control: no state written to " + os.path.join(run, "device.json")))
        before = listing(self.sandbox, os.path.join(run, "board"))
        board_before = {path: os.lstat(path).st_ino for path in board_files if os.path.exists(path)}

        app.send(*[line for line, _ in cases])
        # A line of 50 MB, its end long in coming. (A writer that left
        # mid-line would have the next writer's text continue the line.)
        with open(app.fifo, "w") as f:
            f.write("x" * LONG_LINE + "\n")
        absolute = os.path.join(outside, "absolute.json")
        app.send("state " + absolute)
        state = os.path.join(run, "after.json")
        app.send("state after.json")
        wait_for(lambda: os.path.exists(state) or app.proc.poll() is not None, "the state after the bad lines")
        app.assert_running()
        with open(state) as f:
            self.assertEqual(json.load(f)["cables"], "default")
        with open(absolute) as f:
            self.assertIn("modules", json.load(f))
        after = listing(self.sandbox, os.path.join(run, "board"))

        # Nothing but the named targets is new, gone or changed; files the
        # application keeps in its run directory (its lock) may grow.
        for path in (state, absolute):
            del after[path]
        own = {p for p, (kind, _, _) in before.items()
               if kind == stat.S_IFREG and os.path.dirname(p) == run and not p.endswith("kept.txt")}
        self.assertEqual(set(after), set(before))
        for path, entry in before.items():
            if path in own:
                self.assertEqual(after[path][0], entry[0], path)
            else:
                self.assertEqual(after[path], entry, path)
        for path, kind in nodes.items():
            self.assertEqual(stat.S_IFMT(os.lstat(path).st_mode), kind, path)
        self.assertEqual(stat.S_IFMT(os.lstat(app.fifo).st_mode), stat.S_IFIFO)
        for path, inode in board_before.items():
            self.assertEqual(os.lstat(path).st_ino, inode, path)
        # The run is still its own, whatever was renamed in it (a lock file
        # could be taken away so): a second instance is refused.
        stray = os.path.join(run, "stray")
        with open(stray, "w") as f:
            f.write("stray")
        os.rename(stray, os.path.join(run, "KD31TestApp.lock"))
        second = SimApp(run, home=self.home)
        self.assertEqual(second.wait(), 0, second.output)
        self.assertIn("Another instance is running - quitting...", second.output)

        self.quit_within_limit(app)
        out = app.output.splitlines()
        for line, report in cases:
            expected = report % line if "%s" in report else report
            self.assertEqual(out.count(expected), 1, expected)
        self.assertEqual(out.count("control: dropped a line longer than 65536 bytes"), 1)

    def test_a_wait_under_way_ends_with_the_application(self):
        app = self.started()
        # F4 quits at once; the reader is in the wait by then.
        app.send("key 62", "wait 60000")
        started = time.monotonic()
        self.assertEqual(app.wait(), 0, app.output)
        self.assertLess(time.monotonic() - started, QUIT_LIMIT, app.output)


class QuitWhileReportingTest(SandboxTest):
    """Each report line, sent again and again from right after "quit" until
    the process ends: some arrive while the loop still runs, some after it
    has stopped, some while the reader stops."""

    def test_reports_asked_for_while_quitting_hold_up_nothing(self):
        for line in ("state q%d.json", "controls q%d.json", "screenshot q%d.png"):
            with self.subTest(line):
                app = self.started(os.path.join(self.sandbox, line.split()[0]))
                quit_sent = time.monotonic()
                self.assertTrue(send_if_read(app.fifo, "quit\n"))
                count = 0
                while app.proc.poll() is None and time.monotonic() - quit_sent < 60:
                    send_if_read(app.fifo, (line % count) + "\n")
                    count += 1
                    time.sleep(0.02)
                status = app.wait()
                seconds = time.monotonic() - quit_sent
                self.assertEqual(status, 0, app.output)
                self.assertLess(seconds, QUIT_LIMIT, app.output)
                self.assertNotIn("Sanitizer", app.output)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
