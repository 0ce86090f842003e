#!/usr/bin/env python3
"""Prints KZ_<case> / Ref_<case> time ratios from a Google Benchmark JSON file.

CPU time, except for benchmarks measured in wall time (names ending
"/real_time", or "/manual_time" for times the benchmark measures itself),
whose real time is compared."""
import json
import sys


def main(path):
    with open(path) as f:
        runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    wall = ("/real_time", "/manual_time")
    times = {b["name"]: b["real_time" if b["name"].endswith(wall) else "cpu_time"] for b in runs}
    for name, t in times.items():
        if not name.startswith("KZ_"):
            continue
        ref = "Ref_" + name[3:]
        if ref in times and times[ref] > 0:
            print(f"ratio {name[3:]}: {t / times[ref]:.2f}x of reference")
        else:
            print(f"ratio {name[3:]}: no reference")


if __name__ == "__main__":
    main(sys.argv[1])
