#!/usr/bin/env python3
"""The device pass on a loaded machine.

Keeps LOAD cores busy (default six) with spinning processes of its own, runs
device_pass.py on the boards (default the good and the faulty one) in turn,
ROUNDS times (default three), and stops its load however the runs end. Each
run must give its board's right verdicts at the first attempt: a
configuration run again for drop-outs, or a run made again, fails this
script, since the simulated cards wait for a slow host and a busy machine
must cost time, never a verdict.

Each run's passes write their output and logs into a folder of their own
in --out (runs-1, runs-2, ... numbered on after those there), so a later
run into the same --out keeps the earlier runs' logs.

With --run-dir every pass runs in that one application run folder, kept
between the passes as scripts/run keeps build/run/sim: each pass must judge
its own reports only, and none may stay in the folder. --empty-run-dir
empties it first, so that the first pass is the board's first start.

  loaded_passes.py --build DIR [--load 6] [--rounds 3] [--boards good,faulty]
                   [--run-dir DIR [--empty-run-dir]] [--out DIR]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEVICE_PASS = os.path.join(HERE, "device_pass.py")
SPIN = "while True: pass"


def start_load(count):
    return [subprocess.Popen([sys.executable, "-c", SPIN], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(count)]


def stop_load(workers):
    for w in workers:
        if w.poll() is None:
            w.send_signal(signal.SIGTERM)
    for w in workers:
        try:
            w.wait(10)
        except subprocess.TimeoutExpired:
            w.kill()
            w.wait()


def run_pass(args, board, round_number, name):
    out = os.path.join(args.out, name)
    started = time.monotonic()
    kept = ["--run-dir", args.run_dir] if args.run_dir else []
    proc = subprocess.Popen([sys.executable, DEVICE_PASS, "--board", board,
                             "--build", args.build, "--out", out, "--attempts", "1"] + kept,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        output, _ = proc.communicate()
    except BaseException:
        # Stopped from outside: the pass quits its application itself (its
        # own bound on that is 60 s); killed, it takes the application along.
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(90)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        raise
    wall = time.monotonic() - started
    lines = output.splitlines()
    reruns = [l for l in lines if l.startswith("RERUN")]
    verdict = next((l for l in reversed(lines) if l.startswith(("PASS:", "FAIL:"))), "no verdict line")
    problems = []
    if proc.returncode != 0:
        problems += [l for l in lines if l.startswith("FAIL:")] or ["device_pass.py ended with %d" % proc.returncode]
    problems += reruns
    if args.run_dir:
        problems += ["left in the run folder: " + path for path in reports_in(args.run_dir)]
    with open(os.path.join(args.out, name + ".log"), "w") as f:
        f.write(output)
    print("%s round %d: %.1f s, %s%s" % (board, round_number, wall, verdict,
                                        "" if not reruns else " (%d reruns)" % len(reruns)), flush=True)
    return problems


def reports_in(run_dir):
    """Report files (JSON, PNG) in the application's run folder, outside its board."""
    found = []
    for folder, dirs, files in os.walk(run_dir):
        if folder == run_dir and "board" in dirs:
            dirs.remove("board")
        found += [os.path.join(folder, f) for f in files if f.endswith((".json", ".png"))]
    return sorted(found)


def own_folder(out):
    """A new folder in out for this run's passes (runs-1, runs-2, ...): a
    later run into the same out, as each round of scripts/stress is, keeps
    the logs of the runs before it."""
    number = 1
    while True:
        folder = os.path.join(out, "runs-%d" % number)
        try:
            os.mkdir(folder)
            return folder
        except FileExistsError:
            number += 1


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build tree with KD31TestApp-sim")
    parser.add_argument("--load", type=int, default=6, help="cores kept busy")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--boards", default="good,faulty")
    parser.add_argument("--run-dir", help="one application run folder for every pass, kept between them")
    parser.add_argument("--empty-run-dir", action="store_true",
                        help="with --run-dir: empty it first (the first pass is the board's first start)")
    parser.add_argument("--out", help="folder for the passes' output")
    args = parser.parse_args(argv)
    if args.empty_run_dir and not args.run_dir:
        parser.error("--empty-run-dir needs --run-dir")
    args.build = os.path.abspath(args.build)
    args.run_dir = args.run_dir and os.path.abspath(args.run_dir)
    if args.empty_run_dir:
        shutil.rmtree(args.run_dir, ignore_errors=True)
    args.out = os.path.abspath(args.out or tempfile.mkdtemp(prefix="kz_loaded_passes_"))
    os.makedirs(args.out, exist_ok=True)
    args.out = own_folder(args.out)

    # A stop from outside (SIGTERM) ends the runs and the load like Ctrl-C.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    workers = start_load(args.load)
    print("load: %d spinning processes (%s)" % (len(workers), " ".join(str(w.pid) for w in workers)), flush=True)
    failures = []
    try:
        for round_number in range(1, args.rounds + 1):
            for n, board in enumerate(args.boards.split(","), 1):
                name = "%s-round%d-%d" % (board, round_number, n)
                failures += ["%s round %d: %s" % (board, round_number, p)
                             for p in run_pass(args, board, round_number, name)]
    finally:
        stop_load(workers)
        print("load stopped", flush=True)

    for failure in failures:
        print("FAIL: " + failure)
    print("%s: output in %s" % ("PASS" if not failures else "FAIL", args.out))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
