"""Taps as a finger gives them, as control FIFO lines.

A finger on a touch panel never lifts exactly where it came down: the panel
reports a few pixels of movement between the two. Every tap here moves by
the next of JITTERS (in turn, so a run is repeatable) before it lifts, so a
control that loses such a tap fails the test that taps it."""

import itertools

# (dx, dy) in pixels of the upright screen: the small movements of a tap,
# all well below a drag (half a 40-pixel list row).
JITTERS = ((0, 1), (0, 2), (0, 3), (0, 5), (3, 0), (2, -2), (-1, 4), (-3, -1))

SCREEN = (1280, 800)

_taps = itertools.count()


def tap_lines(x, y, jitter=None, slot=0, screen=SCREEN):
    """The FIFO lines of a tap at pixel (x, y): down, one move by the jitter
    (the next of JITTERS unless given), up."""
    dx, dy = jitter if jitter is not None else JITTERS[next(_taps) % len(JITTERS)]
    return [touch_line("down", x, y, slot, screen), touch_line("move", x + dx, y + dy, slot, screen),
            "touch up %d" % slot]


def touch_line(kind, x, y, slot=0, screen=SCREEN):
    """The FIFO line of a finger put down ("down") or moved ("move") to
    pixel (x, y), kept on the screen."""
    width, height = screen
    x = min(max(x, 0), width - 1)
    y = min(max(y, 0), height - 1)
    return "touch %s %d %.5f %.5f" % (kind, slot, x / width, y / height)
