#!/usr/bin/env python3
"""KD31TestApp-sim on the product card's cables: the audio quality page chosen
by touch, configuration 0 started with the start button and run by the
product's engine, and the screen after the run compared with its reference
pictures (the measured values masked, nothing else)."""

import os
import shutil
import struct
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "application"))
import sim_app_test as sim  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "aqt2views")
RENEW = os.environ.get("KZ_RENEW_REFERENCES") == "1"
# The device page as it shows once booted (the registrations' reference).
BOOTED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "registrations", "device-ui.png")

# Screen points (1280 x 800) of the device tab, the audio quality tab, the
# page's tab of configuration 0 and its start button.
DEVICE_TAB = (285, 30)
AUDIO_QUALITY_TAB = (500, 85)
CONFIGURATION_0_TAB = (100, 134)
START_BUTTON = (1195, 735)
# The OK button of the application's message box.
BOX_OK = (640, 447)
# The measured values of the rows (x 1030..1260 of the page, rows 36 high
# from y 44 of the page, the page at y 110): their texts are live; the
# look around them stays compared.
MEASURED_X = (1040 + 40, 1040 + 190)
ROWS_Y = (110 + 52 + 8 + 36, 110 + 52 + 8 + 36 * 13)


def decode_png(data):
    """Width, height and rows of RGB(A) bytes of an 8-bit PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6)
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows, prev, stride = [], bytearray(width * bpp), width * bpp
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def masked(data, mask_values):
    """The picture's pixels with the measured-value texts blanked."""
    width, height, bpp, rows = decode_png(data)
    out = []
    for y, row in enumerate(rows):
        if mask_values and ROWS_Y[0] <= y < ROWS_Y[1]:
            x0, x1 = MEASURED_X
            row = row[:x0 * bpp] + bytes((x1 - x0) * bpp) + row[x1 * bpp:]
        out.append(row)
    return (width, height, bpp, out)


class AudioQualityPageTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kz_aqt2page_", dir=sim.BUILD)
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        saved = sim.ALSA
        sim.ALSA = os.path.join(sim.BUILD, "sim-alsa", "aqt2-qb17-xlr")
        try:
            self.app = sim.SimApp(os.path.join(self.tmp, "run"), home=home)
        finally:
            sim.ALSA = saved

    def tearDown(self):
        while sim.STARTED:
            sim.STARTED.pop().finish()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def tap(self, point):
        self.app.send("touch down 0 %.5f %.5f" % (point[0] / 1280, point[1] / 800), "touch up 0")

    def expect_screen(self, reference, mask_values, seconds, fail=True):
        """Screenshots until one equals the reference (masked), while the run
        goes on: True; False when it never did and fail is not set."""
        path = os.path.join(FIXTURES, reference)
        if RENEW:
            self.renew(reference, path, seconds)
            return True
        with open(path, "rb") as f:
            expected = masked(f.read(), mask_values)
        end = time.monotonic() + seconds
        attempt, shot = 0, None
        while time.monotonic() < end:
            shot = self.app.screenshot("%s-%d.png" % (reference[:-4], attempt))
            attempt += 1
            with open(shot, "rb") as f:
                if masked(f.read(), mask_values) == expected:
                    return True
            time.sleep(0.5)
        if not fail:
            return False
        kept = os.path.join(sim.BUILD, "aqt2-last-" + reference)
        shutil.copyfile(shot, kept)
        self.fail("the screen differs from tests/fixtures/aqt2views/" + reference + " (last shot " + kept + ")")

    def expect_booted(self):
        for attempt in range(60):
            shot = self.app.screenshot("boot-%d.png" % attempt)
            if sim.same_picture(shot, BOOTED, sim.DEVICE_PAGE_MASKS):
                break
            time.sleep(0.5)
        else:
            self.fail("the application never showed its booted device page")
        # Its second Enter goes out at its tenth idle pass; each screenshot
        # takes one pass of the message thread at least.
        for attempt in range(12):
            self.app.screenshot("settle-%d.png" % attempt)

    def renew(self, reference, path, seconds):
        """The screen once it has stayed the same for 5 s."""
        os.makedirs(FIXTURES, exist_ok=True)
        end = time.monotonic() + seconds
        last, since, attempt = None, time.monotonic(), 0
        while time.monotonic() < end:
            shot = self.app.screenshot("%s-%d.png" % (reference[:-4], attempt))
            attempt += 1
            with open(shot, "rb") as f:
                data = f.read()
            if data != last:
                last, since = data, time.monotonic()
            elif time.monotonic() - since > 5:
                shutil.copyfile(shot, path)
                return
            time.sleep(0.5)
        self.fail("the screen never settled for " + reference)

    def test_configuration_zero_runs_and_the_page_moves_on_to_the_next_setup(self):
        # The device page's start-up Enter presses have gone out once it shows
        # as booted: none of them may land on the start button.
        self.expect_booted()
        self.tap(DEVICE_TAB)
        self.tap(AUDIO_QUALITY_TAB)
        self.expect_screen("aqt2-ready.png", False, 60)
        # Configuration 0 passed: configuration 1 is selected with its setup.
        # A run whose recordings had drop-outs in every attempt (the host
        # held up, not the card) ends with the error box: it is closed and
        # the run made again; only a clean run is judged.
        for attempt in range(3):
            self.tap(START_BUTTON)
            if self.expect_screen("aqt2-after-run.png", False, 120, fail=attempt == 2):
                break
            print("The run did not end as a clean pass; closing any box and running again")
            self.tap(BOX_OK)
            time.sleep(2)
        self.tap(CONFIGURATION_0_TAB)
        self.expect_screen("aqt2-results.png", True, 60)
        status, _ = self.app.quit_and_wait()
        self.assertEqual(status, 0, self.app.output)
        out = self.app.output
        self.assertNotIn("Failed to perform audio test", out)
        self.assertNotIn("AQT2", "".join(l for l in out.splitlines() if "Assertion failure" in l), out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
