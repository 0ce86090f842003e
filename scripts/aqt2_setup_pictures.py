# Draws the three cable setup pictures of the audio quality page (240 x 120)
# into the directory given: python3 scripts/aqt2_setup_pictures.py Resources/images
import struct, zlib, sys

W, H = 240, 120
BG = (0x26, 0x2D, 0x36)
BODY = (0x47, 0x52, 0x5F)
JACK = (0xC8, 0xD0, 0xD8)
XLR = (0xE0, 0xB0, 0x40)
PHONES = (0x90, 0xC0, 0xF0)
CABLES = [(0x4C, 0xAF, 0x50), (0x42, 0xA5, 0xF5), (0xEF, 0x53, 0x50), (0xFF, 0xCA, 0x28)]

def image():
    return [[BG for _ in range(W)] for _ in range(H)]

def rect(img, x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(H, y1)):
        for x in range(max(0, x0), min(W, x1)):
            img[y][x] = c

def disc(img, cx, cy, r, c):
    for y in range(cy - r, cy + r + 1):
        for x in range(cx - r, cx + r + 1):
            if 0 <= x < W and 0 <= y < H and (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                img[y][x] = c

def jack(img, x, y, kind):
    if kind == "xlr":
        rect(img, x - 8, y - 8, x + 9, y + 9, XLR)
        disc(img, x, y, 4, BODY)
    elif kind == "phones":
        disc(img, x, y, 7, PHONES)
        disc(img, x, y, 2, BODY)
    else:
        disc(img, x, y, 7, JACK)
        disc(img, x, y, 2, BODY)

def cable(img, x0, y0, x1, y1, c, lane):
    # Down from the output to its lane, across, then down to the input.
    rect(img, x0 - 2, y0 + 8, x0 + 2, lane + 2, c)
    rect(img, min(x0, x1) - 2, lane - 2, max(x0, x1) + 2, lane + 2, c)
    rect(img, x1 - 2, lane - 2, x1 + 2, y1 - 8, c)

# Outputs on top (TRS OUT 1, 2, XLR OUT 3, 4, PHONES L, R), inputs below (IN 1..4).
OUT_X = [20, 52, 84, 116, 180, 212]
IN_X = [60, 100, 140, 180]
SETUPS = {
    1: ([(0, 0, "trs"), (1, 1, "trs"), (2, 2, "xlr"), (3, 3, "xlr")], "trs"),
    2: ([(0, 0, "trs"), (1, 1, "trs"), (2, 2, "xlr"), (3, 3, "xlr")], "xlr"),
    3: ([(0, 0, "trs"), (1, 1, "trs"), (4, 2, "phones"), (5, 3, "phones")], "trs"),
}

def png(img):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in img)
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

for number, (links, inputs) in SETUPS.items():
    img = image()
    rect(img, 4, 4, W - 4, 34, BODY)
    rect(img, 30, 86, 210, 116, BODY)
    kinds = ["trs", "trs", "xlr", "xlr", "phones", "phones"]
    for i, x in enumerate(OUT_X):
        jack(img, x, 19, kinds[i])
    for i, x in enumerate(IN_X):
        jack(img, x, 101, "xlr" if inputs == "xlr" else "trs")
    for k, (out, inp, _) in enumerate(links):
        cable(img, OUT_X[out], 19, IN_X[inp], 101, CABLES[k], 46 + 9 * k)
    with open(f"{sys.argv[1]}/aqt2-setup-{number}.png", "wb") as f:
        f.write(png(img))
