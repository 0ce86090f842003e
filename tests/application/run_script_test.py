#!/usr/bin/env python3
"""scripts/run as a user starts it in a terminal (a pseudo-terminal that
script(1) makes): the application's own status ends the script, and its last
line names that status and the log, after a quit (twice on one run directory)
as after a start that failed or a Ctrl-C. A start on a folder where a session
runs leaves that session and its log alone and says so in its last line, with
a status of its own; a folder that cannot be locked at all is no such
refusal. The script takes the application built in this tree
(KZ_RUN_TEST_BUILD) and builds nothing."""

import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test  # noqa: E402  (the build paths, wait_for, a copy of the application)
from sim_app_test import app_with_resources, end_process, rewrite, wait_for, write_control  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RUN = os.path.join(ROOT, "scripts", "run")
LAST_LINE = "KD31TestApp-sim ended with status %d; its log: %s"
REFUSED_LINE = "KD31TestApp-sim not started: another session runs in %s; its log: %s"
REFUSED_STATUS = 75
BANNER = "Starting KD31TestApp-sim"
# Holds the run folder as the application does, says it is up, and ends
# with status 1 on a keyboard break, at once.
STAND_IN_APPLICATION = """#!/usr/bin/env python3
import os, signal, sys, time
signal.signal(signal.SIGINT, lambda *_: os._exit(1))
print("Session folder: " + sys.argv[1], flush=True)
open(os.path.join(sys.argv[1], "up"), "w").close()
time.sleep(60)
sys.exit(0)
"""
TERMINAL = "this terminal shows warnings and errors only"
# Holds the run folder and makes its control FIFO as the application does,
# reads nothing (a writer waits to open it), and ends as told by its first
# on a keyboard break, or killed once the file "kill" appears in the run
# folder (no handler of its own runs, as in a crash).
FIFO_STAND_IN_APPLICATION = """#!/usr/bin/env python3
import fcntl, os, signal, sys, time
run = sys.argv[1]
lock = os.open(run, os.O_RDONLY)
fcntl.flock(lock, fcntl.LOCK_EX)
signal.signal(signal.SIGINT, lambda *_: os._exit(1))
print("Session folder: " + run, flush=True)
fifo = os.path.join(run, "control")
if os.path.lexists(fifo):
    os.unlink(fifo)
os.mkfifo(fifo, 0o600)
open(os.path.join(run, "up"), "w").close()
for _ in range(1200):
    if os.path.exists(os.path.join(run, "kill")):
        os.kill(os.getpid(), signal.SIGKILL)
    time.sleep(0.05)
"""


class Terminal:
    """scripts/run under script(1): its output as the terminal shows it."""

    def __init__(self, build, run_dir, tools=None):
        """tools: a folder whose programs go before the system's."""
        self.run_dir = run_dir
        env = dict(os.environ, KZ_RUN_TEST_BUILD=build, KZ_RUN_TEST_DIR=run_dir)
        env.pop("KZ_RUN_FULL_LOG", None)
        if tools:
            env["PATH"] = tools + os.pathsep + env["PATH"]
        # The keyboard: what is written there, the terminal reads as typed.
        # script(1) starts its command through the user's $SHELL; exec leaves
        # scripts/run alone in the terminal's foreground, as a user's shell
        # does, instead of a shell of script's own that a Ctrl-C ends too
        # (dash ends with 130 before the script has reported).
        self.proc = subprocess.Popen(["script", "-qec", "exec " + shlex.quote(RUN), "/dev/null"], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self._chunks = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for chunk in iter(lambda: self.proc.stdout.read1(4096), b""):
            self._chunks.append(chunk)

    def send(self, line):
        write_control(os.path.join(self.run_dir, "control"), line + "\n", lambda: self.proc.poll() is None)

    def screenshot(self, name):
        """Asks for a screenshot until one is written: the application is up."""
        path = os.path.join(self.run_dir, "screenshots", name)
        while not os.path.exists(path):
            assert self.proc.poll() is None, "scripts/run ended: " + self.output()
            self.send("screenshot " + name)
            wait_for(lambda: os.path.exists(path) or self.proc.poll() is not None, "the screenshot", 20)

    def type(self, keys):
        self.proc.stdin.write(keys)
        self.proc.stdin.flush()

    def finish(self):
        """The script's status and its lines."""
        return end_process(self.proc, self._reader, sim_app_test.TIMEOUT), self.output().splitlines()

    def output(self):
        return b"".join(self._chunks).decode(errors="replace").replace("\r\n", "\n")

    def close(self):
        """Ends a session a failed check left running: quit, then the end."""
        if self.proc.poll() is None:
            self.send("quit")
        self.finish()


@unittest.skipIf(shutil.which("script") is None, "script(1) is missing")
class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_run_", dir=sim_app_test.BUILD)
        self.run_dir = os.path.join(self.tmp, "run")
        # Cleanups run last first: the sessions end before their folder goes.
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def terminal(self, build, tools=None):
        """scripts/run started on this test's run folder, ended however the test ends."""
        terminal = Terminal(build, self.run_dir, tools)
        self.addCleanup(terminal.close)
        return terminal

    def expect_end(self, terminal, status):
        code, lines = terminal.finish()
        text = "\n".join(lines)
        self.assertIn(TERMINAL, text, "not the terminal's branch")
        self.assertEqual(code, status, text)
        self.assertEqual([line for line in lines if line.strip()][-1],
                         LAST_LINE % (status, os.path.join(self.run_dir, "app.log")), text)
        self.assertTrue(os.path.exists(os.path.join(self.run_dir, "app.log")))
        return lines

    def test_a_quit_ends_the_script_with_status_0_twice_in_a_row(self):
        for start in range(2):
            with self.subTest(start=start):
                terminal = self.terminal(sim_app_test.BUILD)
                terminal.screenshot("up-%d.png" % start)
                terminal.send("quit")
                self.expect_end(terminal, 0)

    def test_a_power_key_quit_shows_no_error_in_the_terminal(self):
        # The terminal shows the log's warnings and errors only: after the
        # banner, a clean run up to the shutdown panel's end shows none.
        terminal = self.terminal(sim_app_test.BUILD)
        terminal.screenshot("up.png")
        terminal.send("key 116")
        lines = self.expect_end(terminal, 0)
        # The banner gives every fault a tool takes.
        self.assertTrue(any("fault tool NAME hang|chatty|ok " in line for line in lines), "\n".join(lines))
        banner_end = max(i for i, line in enumerate(lines) if line.startswith("  to quit:"))
        shown = [line for line in lines[banner_end + 1:] if line.strip() and not line.startswith("KD31TestApp-sim ended")]
        self.assertEqual(shown, [])
        # The log keeps everything, the product's line on its missing shutdown picture too.
        with open(os.path.join(self.run_dir, "app.log")) as f:
            log = f.read()
        self.assertIn("LApplication::OnPowerButtonPressed", log)
        self.assertIn("ERROR: Unknown PX04 device", log)

    def test_ctrl_c_ends_a_session_that_ran_with_its_status_and_log(self):
        # Ctrl-C ends the whole pipeline, the filters that write the log
        # too: the session held the folder all the same, and the script ends
        # with the application's own status (a keyboard break ends it with 1)
        # and a last line that says so.
        terminal = self.terminal(sim_app_test.BUILD)
        terminal.screenshot("up.png")
        terminal.type(b"\x03")
        self.expect_break(terminal)
        with open(os.path.join(self.run_dir, "app.log")) as f:
            self.assertIn("Session folder: " + self.run_dir + "\n", f.read())
        # Nobody reads the control FIFO any more: none is left, so the
        # README's "echo quit > RUN/control" cannot block on it.
        self.assertFalse(os.path.lexists(os.path.join(self.run_dir, "control")), "a FIFO left behind")

    def test_ctrl_c_ends_the_script_with_the_applications_status_every_time(self):
        # Which of the pipeline's processes the shell reaps first varies from
        # run to run; a shell that ends itself by the break ends with 130
        # instead of the application's status. A stand-in application that
        # ends at once on the break shows it within a few runs.
        build = os.path.join(self.tmp, "stand-in")
        os.makedirs(build)
        with open(os.path.join(build, "KD31TestApp-sim"), "w") as f:
            f.write(STAND_IN_APPLICATION)
        os.chmod(os.path.join(build, "KD31TestApp-sim"), 0o755)
        up = os.path.join(self.run_dir, "up")
        log = os.path.join(self.run_dir, "app.log")
        for start in range(12):
            with self.subTest(start=start):
                for old in (up, log):
                    if os.path.exists(old):
                        os.remove(old)
                terminal = self.terminal(build)
                # Up, and the script has taken its line on the folder (the
                # log is begun once it has): a break before that is a start
                # that never held the folder, as the script says.
                wait_for(lambda: (os.path.exists(up) and os.path.exists(log)) or terminal.proc.poll() is not None,
                         "the stand-in")
                terminal.type(b"\x03")
                self.expect_break(terminal)

    def expect_break(self, terminal):
        code, lines = terminal.finish()
        text = "\n".join(lines)
        # The terminal echoes the key as "^C" where the cursor was.
        last = [line for line in lines if line.strip()][-1].split("^C")[-1]
        self.assertEqual(code, 1, text)
        self.assertEqual(last, LAST_LINE % (1, os.path.join(self.run_dir, "app.log")), text)

    def test_no_fifo_is_left_and_no_writer_waits_however_the_session_ends(self):
        # The application cannot remove its FIFO when a break or a kill ends
        # it: the script does, once it has ended, and lets go a writer that
        # was waiting to open it (the session had stopped reading).
        build = os.path.join(self.tmp, "fifo-stand-in")
        os.makedirs(build)
        with open(os.path.join(build, "KD31TestApp-sim"), "w") as f:
            f.write(FIFO_STAND_IN_APPLICATION)
        os.chmod(os.path.join(build, "KD31TestApp-sim"), 0o755)
        fifo = os.path.join(self.run_dir, "control")
        up = os.path.join(self.run_dir, "up")
        for end, status in (("break", 1), ("kill", 128 + 9)):
            with self.subTest(end=end):
                for old in (up, os.path.join(self.run_dir, "kill")):
                    if os.path.exists(old):
                        os.remove(old)
                terminal = self.terminal(build)
                wait_for(lambda: os.path.exists(up) or terminal.proc.poll() is not None, "the stand-in")
                self.assertTrue(os.path.exists(up), terminal.output())
                writer = subprocess.Popen(["sh", "-c", "echo quit > \"$1\"", "writer", fifo],
                                          stderr=subprocess.DEVNULL)
                self.addCleanup(lambda w=writer: w.poll() is None and w.kill())
                wait_for(lambda: self.waits_to_open(writer.pid) or writer.poll() is not None, "the writer's open")
                self.assertIsNone(writer.poll(), "the writer did not wait for a reader")
                if end == "break":
                    terminal.type(b"\x03")
                else:
                    open(os.path.join(self.run_dir, "kill"), "w").close()
                code, lines = terminal.finish()
                text = "\n".join(lines)
                self.assertEqual(code, status, text)
                last = [line for line in lines if line.strip()][-1]
                self.assertTrue(last.endswith(LAST_LINE % (status, os.path.join(self.run_dir, "app.log"))), text)
                self.assertFalse(os.path.exists(fifo) and stat.S_ISFIFO(os.lstat(fifo).st_mode), "a FIFO left behind")
                wait_for(lambda: writer.poll() is not None, "the writer to be let go")
                if os.path.lexists(fifo):
                    os.remove(fifo)

    @staticmethod
    def waits_to_open(pid):
        """Whether the process waits in the kernel for a FIFO's other end."""
        try:
            with open("/proc/%d/wchan" % pid) as f:
                return f.read().strip() == "wait_for_partner"
        except OSError:
            return False

    def test_a_folder_that_cannot_be_made_ends_as_a_failed_start(self):
        # mkdir's own status would read as a sanitizer's report or a break.
        blocker = os.path.join(self.tmp, "a-file")
        with open(blocker, "w") as f:
            f.write("not a folder\n")
        places = [("under a file", os.path.join(blocker, "run"))]
        if os.geteuid() != 0:
            read_only = os.path.join(self.tmp, "read-only")
            os.makedirs(read_only, 0o555)
            places.append(("in a read-only folder", os.path.join(read_only, "run")))
        for name, place in places:
            with self.subTest(place=name):
                self.run_dir = place
                code, lines = self.terminal(sim_app_test.BUILD).finish()
                text = "\n".join(lines)
                self.assertEqual(code, 3, text)
                self.assertIn("mkdir: cannot create directory", text)
                self.assertRegex([line for line in lines if line.strip()][-1],
                                 r"^KD31TestApp-sim not started: %s cannot be made \(mkdir ended with status [1-9]\d*; "
                                 r"its message is above\)$" % re.escape(place), text)
                self.assertNotIn(BANNER, text, "refused before it starts anything")
                self.assertFalse(os.path.exists(place))

    def test_a_folder_that_cannot_be_locked_is_no_refusal(self):
        # flock(1) ends with 1 only for a held lock; it cannot open the folder
        # (66) or the file system has no locks (71, as NFS without its lock
        # service). Neither is another session: the start ends with the
        # status of a failed start and says why.
        for status, message in ((66, "cannot open lock file"), (71, "No locks available")):
            with self.subTest(status=status):
                tools = os.path.join(self.tmp, "tools-%d" % status)
                os.makedirs(tools)
                with open(os.path.join(tools, "flock"), "w") as f:
                    f.write("#!/bin/sh\necho \"flock: %s\" >&2\nexit %d\n" % (message, status))
                os.chmod(os.path.join(tools, "flock"), 0o755)
                code, lines = self.terminal(sim_app_test.BUILD, tools).finish()
                text = "\n".join(lines)
                self.assertEqual(code, 3, text)
                self.assertIn("flock: " + message, text)
                self.assertEqual([line for line in lines if line.strip()][-1],
                                 "KD31TestApp-sim not started: %s cannot be locked (flock ended with status %d; "
                                 "its message is above)" % (self.run_dir, status), text)
                self.assertNotIn(BANNER, text, "refused before it starts anything")
                self.assertFalse(os.path.exists(os.path.join(self.run_dir, "app.log")))

    def test_a_failed_start_ends_the_script_with_the_applications_status(self):
        def damaged(resources):
            rewrite(os.path.join(resources, "Skins.xml"), lambda text: text[:len(text) // 2])
        app_with_resources(self.tmp, damaged)
        build = os.path.join(self.tmp, "app")
        os.symlink(os.path.join(sim_app_test.BUILD, "sim-alsa"), os.path.join(build, "sim-alsa"))
        terminal = self.terminal(build)
        # The start-up box is up; Enter closes it.
        terminal.screenshot("box.png")
        terminal.send("key 28")
        self.expect_end(terminal, 3)

    def expect_refused(self, terminal):
        code, lines = terminal.finish()
        text = "\n".join(lines)
        self.assertEqual(code, REFUSED_STATUS, text)
        self.assertEqual([line for line in lines if line.strip()][-1],
                         REFUSED_LINE % (self.run_dir, os.path.join(self.run_dir, "app.log")), text)
        return text

    def read_log(self):
        with open(os.path.join(self.run_dir, "app.log"), "rb") as f:
            return f.read()

    def test_a_second_start_leaves_the_running_session_and_its_log_alone(self):
        first = self.terminal(sim_app_test.BUILD)
        first.screenshot("up.png")
        before = self.read_log()
        self.assertIn(b"\nSession folder: " + self.run_dir.encode() + b"\n", before[:1000])

        text = self.expect_refused(self.terminal(sim_app_test.BUILD))
        self.assertNotIn(BANNER, text, "refused before it starts anything")
        after = self.read_log()
        self.assertTrue(after.startswith(before), "the running session's log was rewritten")
        self.assertNotIn(b"\0", after)

        first.screenshot("still-up.png")
        first.send("quit")
        self.expect_end(first, 0)
        whole = self.read_log()
        self.assertTrue(whole.startswith(before), "the running session's log was rewritten")
        self.assertNotIn(b"\0", whole)

    def test_a_start_beaten_to_the_folder_keeps_its_hands_off_the_log(self):
        # Another session takes the folder after the script's own check: the
        # application started there is refused, and the log stays as it was.
        build = os.path.join(self.tmp, "late")
        os.makedirs(build)
        os.symlink(os.path.join(sim_app_test.BUILD, "sim-alsa"), os.path.join(build, "sim-alsa"))
        app = os.path.join(build, "KD31TestApp-sim")
        with open(app, "w") as f:
            f.write('#!/bin/sh\nexec 9<"$1"\nflock -x 9\nexec %s "$@"\n'
                    % shlex.quote(os.path.join(sim_app_test.BUILD, "KD31TestApp-sim")))
        os.chmod(app, 0o755)
        os.makedirs(self.run_dir)
        earlier = b"the log of the session that holds the folder\n"
        with open(os.path.join(self.run_dir, "app.log"), "wb") as f:
            f.write(earlier)

        text = self.expect_refused(self.terminal(build))
        self.assertIn(BANNER, text)
        self.assertEqual(self.read_log(), earlier)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
