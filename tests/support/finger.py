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
    width, height = screen

    def at(px, py):
        px = min(max(px, 0), width - 1)
        py = min(max(py, 0), height - 1)
        return "%d %.5f %.5f" % (slot, px / width, py / height)
    return ["touch down " + at(x, y), "touch move " + at(x + dx, y + dy), "touch up %d" % slot]
