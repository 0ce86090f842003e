#!/usr/bin/env python3
"""Prints every string entry of a property list, at any depth, as
"key<TAB>value" lines, read with Python's own plistlib."""
import plistlib
import sys


def walk(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if isinstance(value, str):
                print(f"{key}\t{value}")
            else:
                walk(value)
    elif isinstance(node, list):
        for item in node:
            walk(item)


with open(sys.argv[1], "rb") as f:
    walk(plistlib.load(f))
