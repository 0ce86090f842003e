#!/usr/bin/env python3
"""The scripts' own workings that need no application: scripts/test's wait
for a tree built beside the tests goes red at once when that build failed,
whatever process has its pid by then, and waits while it runs."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# Bounds that catch a hang only: each case's shell does a few seconds' work.
BOUND = 60.0


def bash(script, *args, cores=None, bound=BOUND):
    """Runs the bash script (the harness sources the script it tests): its
    status and output."""
    command = ["bash", "-c", script, "harness"] + list(args)
    if cores is not None:
        command = ["taskset", "-c", ",".join(map(str, cores))] + command
    proc = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=bound,
                          cwd=ROOT, start_new_session=True)
    return proc.returncode, proc.stdout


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


if __name__ == "__main__":
    unittest.main(verbosity=2)
