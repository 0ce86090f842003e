#!/usr/bin/env python3
"""What scripts/bench prints stays the table and the ratios.

  check_output.py --pairs EXE...   every measured case KZ_<name> of each
                                   program has its reference Ref_<name>
  check_output.py --runs EXE...    each program, run briefly, prints no
                                   resource reports, assertions, leaked
                                   objects or worker progress lines
"""
import subprocess
import sys

NOISE = ("Resources:", "JUCE Assertion", "Leaked objects", "LeakedObjectDetector", "Entering: ", "Completed: ")


def unpaired(exe):
    names = subprocess.run([exe, "--benchmark_list_tests=true"], capture_output=True, text=True,
                           check=True).stdout.split()
    cases = {n.split("/")[0] for n in names}
    return sorted(n for n in cases if n.startswith("KZ_") and "Ref_" + n[3:] not in cases)


def noise(exe):
    run = subprocess.run([exe, "--benchmark_min_time=0.001"], capture_output=True, text=True, errors="replace")
    lines = (run.stdout + run.stderr).splitlines()
    found = [l for l in lines if any(n in l for n in NOISE)]
    if run.returncode != 0:
        found.insert(0, "ended with status %d" % run.returncode)
    return found


def main(mode, exes):
    failures = []
    for exe in exes:
        found = unpaired(exe) if mode == "--pairs" else noise(exe)
        if found:
            failures.append("%s: %d: %s" % (exe, len(found), "; ".join(found[:5])))
    for failure in failures:
        print("FAIL " + failure)
    print("%d programs, %d failing" % (len(exes), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] not in ("--pairs", "--runs"):
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
