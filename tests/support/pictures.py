"""Screenshots and reference pictures for the application tests, decoded and
compared by Pillow (Debian's python3-pil, for /usr/bin/python3).

Every picture is compared as RGBA (an RGB file's alpha reads 255). A mask
is a rectangle (x, y, width, height) of live values: its pixels count in
neither picture. A reference is decoded once per test process; a
screenshot at each look."""

import functools
import io
import os

from PIL import Image, ImageChops, ImageDraw


def load(source):
    """The picture of a PNG file's path, or of its bytes, as RGBA."""
    if isinstance(source, (bytes, bytearray)):
        source = io.BytesIO(source)
    with Image.open(source) as image:
        return image.convert("RGBA")


@functools.lru_cache(maxsize=32)
def _reference(path, mtime_ns, size):
    picture = load(path)
    return picture


def reference(path):
    """The reference PNG at path, decoded at its first use; again only when
    the file changed (renewed references). Callers must not draw on it."""
    status = os.stat(path)
    return _reference(os.path.realpath(path), status.st_mtime_ns, status.st_size)


def _picture(source):
    return source if isinstance(source, Image.Image) else load(source)


def rows(picture):
    """(width, height, rows): each row the RGBA bytes of one line."""
    picture = _picture(picture)
    width, height = picture.size
    data = picture.tobytes()
    stride = 4 * width
    return width, height, [data[y * stride:(y + 1) * stride] for y in range(height)]


def masked(picture, masks):
    """A copy with every mask's pixels 0 (transparent black)."""
    out = _picture(picture).copy()
    if masks:
        draw = ImageDraw.Draw(out)
        for x, y, w, h in masks:
            if w > 0 and h > 0:
                draw.rectangle((x, y, x + w - 1, y + h - 1), fill=(0, 0, 0, 0))
    return out


def differences(a, b, masks=()):
    """An "L" picture, non-zero where a pixel of a differs from b's in any
    of its four bytes outside the masks; None when the sizes differ."""
    a, b = _picture(a), _picture(b)
    if a.size != b.size:
        return None
    diff = ImageChops.difference(masked(a, masks), masked(b, masks))
    # One band, as getbbox() of an RGBA picture looks at its alpha only.
    red, green, blue, alpha = diff.split()
    return ImageChops.lighter(ImageChops.lighter(red, green), ImageChops.lighter(blue, alpha))


def differing_count(a, b, masks=()):
    """Pixels that differ outside the masks; None when the sizes differ."""
    diff = differences(a, b, masks)
    if diff is None:
        return None
    return diff.size[0] * diff.size[1] - diff.histogram()[0]


def differing_pixels(a, b, masks=()):
    """The (x, y) of the pixels that differ outside the masks; [(-1, -1)]
    when the sizes differ."""
    diff = differences(a, b, masks)
    if diff is None:
        return [(-1, -1)]
    if diff.getbbox() is None:
        return []
    width = diff.size[0]
    return [(i % width, i // width) for i, v in enumerate(diff.tobytes()) if v]


def same_outside(a, b, masks=()):
    """Whether the two pictures are the same size and equal outside the masks."""
    diff = differences(a, b, masks)
    return diff is not None and diff.getbbox() is None


def differ_inside(a, b, mask):
    """Whether the two pictures differ inside the rectangle mask."""
    x, y, w, h = mask
    box = (x, y, x + w, y + h)
    # Not getbbox() of the RGBA difference: Pillow looks at its alpha only.
    return differences(_picture(a).crop(box), _picture(b).crop(box)).getbbox() is not None
