#!/usr/bin/env python3
"""Reads a WAV file with Python's own reader and prints what a test compares:
channels, sample width, rate, frame count, then every sample as an integer."""
import sys
import wave

with wave.open(sys.argv[1], "rb") as w:
    channels, width, rate, frames = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
    data = w.readframes(frames)
print(channels, width, rate, frames)
samples = [int.from_bytes(data[i:i + width], "little", signed=(width > 1)) for i in range(0, len(data), width)]
print(" ".join(str(s) for s in samples))
