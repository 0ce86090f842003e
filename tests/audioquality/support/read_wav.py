#!/usr/bin/env python3
"""Reads WAV files with Python's own reader and prints, per file given, what a
test compares: a line "channels width rate frames" (or "none" when the file
cannot be read), then a line of every sample as an integer."""
import sys
import wave

for path in sys.argv[1:]:
    try:
        with wave.open(path, "rb") as w:
            channels, width, rate, frames = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
            data = w.readframes(frames)
    except (OSError, EOFError, wave.Error):
        print("none")
        print()
        continue
    print(channels, width, rate, frames)
    samples = [int.from_bytes(data[i:i + width], "little", signed=(width > 1)) for i in range(0, len(data), width)]
    print(" ".join(str(s) for s in samples))
