#!/usr/bin/env python3
"""Decodes byte strings with Python's own codecs, errors replaced, and prints
per argument pair (codec, input bytes in hexadecimal) one line: the decoded
text as UTF-8 bytes in hexadecimal."""
import sys

args = sys.argv[1:]
for codec, data in zip(args[0::2], args[1::2]):
    print(bytes.fromhex(data).decode(codec, errors="replace").encode("utf-8").hex())
