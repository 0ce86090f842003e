#!/usr/bin/env python3
"""The scripts' own workings that need no application: scripts/test's wait
for a tree built beside the tests goes red at once when that build failed,
whatever process has its pid by then, and waits while it runs; scripts/
stress starts every loop it says it starts, on cores it may use, when the
tests have every core; loaded_passes.py keeps each run's logs when a later
run writes into the same folder."""

import contextlib
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import unittest.mock

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import loaded_passes  # noqa: E402

# Bounds that catch a hang only: each case's shell does a few seconds' work.
BOUND = 60.0


def bash(script, *args, cores=None, bound=BOUND):
    """Runs the bash script (the harness sources the script it tests): its
    status and output."""
    command = ["bash", "-c", script, "harness"] + list(args)
    if cores is not None:
        command = ["taskset", "-c", ",".join(map(str, cores))] + command
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=ROOT,
                            start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=bound)
    except subprocess.TimeoutExpired:
        # A shell that hangs ends with all it started in its group (the
        # loops among it); it is not reaped yet, so the group is its own.
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise
    return proc.returncode, out


class TestScriptWait(unittest.TestCase):
    """wait_for_tree of scripts/test, sourced, on chains that build_beside starts."""

    PRELUDE = "source scripts/test; cd \"$1\"; "

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_scripts_")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_a_build_that_failed_early_fails_the_wait_whatever_has_its_pid_now(self):
        # The chain's first build fails at once; the shell reaps the chain by
        # itself. Its pid then names another live process (the kernel reuses
        # pids; here one this test started stands in for it), and the stage
        # that needs the tree must still go red at once, not wait on that
        # process.
        other = subprocess.Popen(["sleep", "600"])
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        status, out = bash(self.PRELUDE + """
            build_beside tsan.log tsan.built sh -c 'echo the build failed; exit 1' --then fuzz.log fuzz.built true
            chain=$background
            # Until the chain has ended and the shell has reaped it.
            while [ -e /proc/$chain ] && [ "$(cut -d ' ' -f 3 /proc/$chain/stat)" != Z ]; do sleep 0.05; done
            background=%d
            wait_for_tree tsan.log tsan.built
            echo "the wait returned"
            """ % other.pid, self.tmp, bound=30)
        self.assertEqual(status, 1, out)
        self.assertIn("the build failed", out)
        self.assertIn("scripts/test: a build beside the tests failed; its output: tsan.log", out)
        self.assertNotIn("the wait returned", out)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "fuzz.built")), "the chain went on after a failure")

    def test_the_wait_lasts_while_the_chain_builds_and_ends_with_each_tree(self):
        # The first build runs until the harness lets it end; the second is
        # waited for after the first. Each wait returns once its mark shows.
        status, out = bash(self.PRELUDE + """
            build_beside a.log a.built sh -c 'while [ ! -e go ]; do sleep 0.05; done' --then b.log b.built true
            # Two turns of the wait's own loop while the chain runs.
            ( sleep 5; touch go ) &
            wait_for_tree a.log a.built
            [ -e go ] || { echo "returned before the build ended"; exit 3; }
            wait_for_tree b.log b.built
            echo "both trees built"
            """, self.tmp)
        self.assertEqual(status, 0, out)
        self.assertIn("both trees built", out)


class TestStressLoad(unittest.TestCase):
    """spin_cores and start_load of scripts/stress, sourced, on the cores
    this test may use."""

    def loops(self, allowed, test_cores, load=""):
        """The loops started (their cores as taskset gives them), and the
        cores the script chose."""
        status, out = bash("""
            source scripts/stress
            chosen="$(spin_cores "$1" "$2")" || exit 2
            cores=()
            [ -z "$chosen" ] || mapfile -t cores <<<"$chosen"
            start_load ${cores[@]+"${cores[@]}"} || exit 2
            echo "chosen: ${cores[*]}"
            for pid in ${spinners[@]+"${spinners[@]}"}; do
                # The loop runs once taskset has pinned it and become its
                # shell: then the core list that shell may use. A loop
                # that never started has no process left to show.
                for _ in $(seq 600); do
                    [ "$(cat /proc/$pid/comm 2>/dev/null)" != taskset ] && break
                    sleep 0.05
                done
                [ "$(cat /proc/$pid/comm 2>/dev/null)" = sh ] &&
                    grep '^Cpus_allowed_list:' /proc/$pid/status | sed 's/^Cpus_allowed_list:[[:space:]]*/running: /'
                kill $pid 2>/dev/null || true
            done
            """, ",".join(map(str, test_cores)), str(load), cores=allowed)
        self.assertEqual(status, 0, out)
        chosen = next(l for l in out.splitlines() if l.startswith("chosen:")).split()[1:]
        running = [l.split()[1] for l in out.splitlines() if l.startswith("running:")]
        return chosen, running

    def test_every_loop_asked_for_runs_even_with_no_core_beside_the_tests(self):
        cores = sorted(os.sched_getaffinity(0))
        tests = cores[-2:]
        others = [c for c in cores if c not in tests]
        # (cores this process has, load asked for, loops expected)
        cases = [(tests, 2, 2), (tests, 3, 3), (tests, "", len(tests))]
        if others:
            cases.append((cores, "", len(others)))
            cases.append((cores, len(cores) + 1, len(cores) + 1))
        for allowed, load, expected in cases:
            with self.subTest(allowed=allowed, load=load):
                chosen, running = self.loops(allowed, tests, load)
                self.assertEqual(len(chosen), expected)
                self.assertEqual(running, chosen, "a loop said to run does not, or not on its core")
                self.assertTrue(set(int(c) for c in chosen) <= set(allowed))
                # The other cores first, the tests' own only past them.
                spare = [c for c in allowed if c not in tests]
                self.assertEqual([int(c) for c in chosen[:len(spare)]], spare[:len(chosen)])

    def test_test_cores_it_may_not_use_are_refused(self):
        cores = sorted(os.sched_getaffinity(0))
        status, out = bash('source scripts/stress; spin_cores "$1" 1', "%d" % (max(cores) + 1000))
        self.assertEqual(status, 1, out)
        self.assertIn("not all among this process's cores", out)
        status, out = bash('source scripts/stress; spin_cores "$1" 1', "zero,one")
        self.assertEqual(status, 1, out)
        self.assertIn("no list of cores", out)


class TestLoadedPassesLogs(unittest.TestCase):
    """loaded_passes.py with a stand-in for device_pass.py."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_loaded_")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        stub = os.path.join(self.tmp, "pass.py")
        # Each run of the stand-in says which run it is.
        with open(stub, "w") as f:
            f.write("import os, sys\n"
                    "count = os.path.join(%r, 'count')\n"
                    "n = int(open(count).read()) + 1 if os.path.exists(count) else 1\n"
                    "open(count, 'w').write(str(n))\n"
                    "print('PASS: run %%d of %%s' %% (n, sys.argv[sys.argv.index('--board') + 1]))\n" % self.tmp)
        self.patch = unittest.mock.patch.object(loaded_passes, "DEVICE_PASS", stub)
        self.patch.start()
        self.addCleanup(self.patch.stop)

    def test_a_later_run_into_the_same_folder_keeps_the_earlier_logs(self):
        out = os.path.join(self.tmp, "out")
        for _ in range(2):
            with contextlib.redirect_stdout(io.StringIO()):
                self.assertEqual(loaded_passes.main(["--build", self.tmp, "--load", "0", "--rounds", "1",
                                                     "--boards", "good,faulty", "--out", out]), 0)
        logs = {}
        for folder, _, files in os.walk(out):
            for name in files:
                if name.endswith(".log"):
                    with open(os.path.join(folder, name)) as f:
                        logs[os.path.relpath(os.path.join(folder, name), out)] = f.read().strip()
        self.assertEqual(sorted(logs.values()), ["PASS: run %d of %s" % case for case in
                                                 ((1, "good"), (2, "faulty"), (3, "good"), (4, "faulty"))], logs)


if __name__ == "__main__":
    unittest.main(verbosity=2)
