#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws korva's built-in pictures, which a card file names as @NAME, into PNGs beside this script:

new-year.png  a snowy New Year's night over a town, with fireworks (drawn for colors = 9, 1: the values 1, 2
              and 3 are then cyan, magenta and white, so the snow is white under a light blue sky)
birthday.png  a birthday table with a cake, its candles lit, and balloons (the card's own colours)

Each carries its own three light frames in the top left corner, where the card lifts them: one shape in
the three non-zero values, so that whatever the exclusive-or drawings pile up at a place is again that
shape or nothing. Like draw_picture.py, standard library only, and the build does not run it:
    python3 assets/draw_built_ins.py
"""

import math
import os
import random

from draw_picture import ASPECT, FRAME_XS, LIGHT_XS, Canvas, H, W, write_png

V0, V1, V2, V3 = 0, 1, 2, 3


def frames(c, shape):
    for fx, colour in zip(FRAME_XS, [V2, V1, V3]):
        for dy, row in enumerate(shape):
            for dx, ch in enumerate(row):
                if ch == "#":
                    c.set(fx + dx, dy, colour)


# ---------------------------------------------------------------------------------------------------------------
# New Year's night.

SPARK = [
    "......",
    "..#...",
    "..#...",
    "#####.",
    "..#...",
    ".#.#..",
    "#...#.",
    "......",
]


def burst(c, cx, cy, r, rays, colour, tip):
    """A firework: rays of dots from the centre, each ending in a brighter spark."""
    for k in range(rays):
        a = 2 * math.pi * k / rays
        for s in range(3, int(r) + 1, 2):
            c.set(int(round(cx + s * math.cos(a))), int(round(cy + s * math.sin(a) / ASPECT)), colour)
        c.set(int(round(cx + (r + 2) * math.cos(a))), int(round(cy + (r + 2) * math.sin(a) / ASPECT)), tip)
    c.disc(cx + 0.5, cy + 0.5, 1.5, tip)


def trail(c, x, y0, y1, colour):
    for y in range(y0, y1, 3):
        c.set(x + (y // 7) % 2, y, colour)


def town(c):
    """Roofs and lit windows along the bottom, white with snow."""
    rnd = random.Random(2026)
    x = 0
    while x < W:
        w = rnd.randint(22, 40)
        top = rnd.randint(104, 124)
        c.rect(x, top, x + w - 2, 143, V1)
        c.polygon([(x - 2, top), (x + w / 2 - 1, top - 12), (x + w, top)], V3)  # the snowy roof
        for wy in range(top + 5, 140, 10):
            for wx in range(x + 4, x + w - 6, 8):
                c.rect(wx, wy, wx + 3, wy + 4, V2 if rnd.random() < 0.6 else V0)
        x += w
    c.rect(0, 138, W - 1, 143, V3)  # snow on the street


def snow(c):
    rnd = random.Random(1)
    for _ in range(140):
        x, y = rnd.randrange(W), rnd.randrange(12, 138)
        if c.get(x, y) == V0:
            c.set(x, y, V3)


def clock_tower(c):
    """The town hall's tower with its clock just before midnight."""
    cx = 250
    c.rect(cx - 9, 70, cx + 9, 143, V1)
    c.polygon([(cx - 12, 70), (cx, 52), (cx + 12, 70)], V3)
    c.disc(cx + 0.5, 82, 6.5, V3)
    c.disc(cx + 0.5, 82, 5.0, V0)
    c.line(cx, 82, cx, 77, V3)  # both hands almost at twelve
    c.line(cx, 82, cx + 1, 78, V2)


def new_year():
    c = Canvas()
    snow(c)
    for cx, cy, r, rays, col, tip in [(60, 40, 18, 14, V2, V3), (150, 30, 22, 16, V1, V3), (205, 58, 14, 12, V3, V2),
                                      (100, 74, 12, 10, V1, V2), (292, 36, 16, 12, V2, V1)]:
        burst(c, cx, cy, r, rays, col, tip)
    trail(c, 100, 88, 126, V3)
    trail(c, 150, 55, 120, V2)
    town(c)
    clock_tower(c)
    c.rect(0, 8, W - 1, 8, V0)  # the lights' band stays clear
    frames(c, SPARK)
    c.rect(0, 192, W - 1, 192, V3)
    return c


# ---------------------------------------------------------------------------------------------------------------
# The birthday table.

BALLOON = [
    "..##..",
    ".####.",
    ".####.",
    ".####.",
    "..##..",
    "...#..",
    "..#...",
    "...#..",
]


def balloon(c, cx, cy, colour):
    c.line(cx, int(cy + 9), cx + 3, int(cy + 32), V3)
    c.disc(cx + 0.5, cy, 7.0, colour)
    c.set(cx - 3, int(cy - 3), V3)  # a shine
    c.sprite(cx - 1, int(cy + 6), [".c.".replace("c", "r" if colour == V2 else "g" if colour == V1 else "b")])


def cake(c):
    cx = 160
    c.ellipse(cx + 0.5, 122, 60, 6, V3)  # the plate
    c.rect(cx - 50, 92, cx + 49, 120, V2)  # lower tier
    c.rect(cx - 34, 70, cx + 33, 92, V2)  # upper tier
    for x0, x1, y in [(cx - 50, cx + 49, 92), (cx - 34, cx + 33, 70)]:
        c.rect(x0, y, x1, y + 2, V3)  # icing
        for x in range(x0, x1 + 1, 6):
            c.rect(x, y + 3, x + 2, y + 5, V3)
    for x in range(cx - 44, cx + 45, 11):
        c.disc(x + 0.5, 108, 2.4, V1)  # sugar roses
    for i, x in enumerate(range(cx - 28, cx + 29, 8)):
        c.rect(x, 56, x + 1, 69, V1 if i % 2 else V3)
        c.sprite(x - 1, 50, [".b..", "bbb.", "brb.", ".b.."])  # the flame


def table(c):
    c.rect(0, 124, W - 1, 143, V3)
    for x in range(0, W, 16):
        c.rect(x, 124, x + 7, 143, V2)  # a red check cloth
    c.rect(0, 124, W - 1, 125, V3)


def presents_and_cups(c):
    for x0, box, ribbon in [(24, V1, V2), (56, V2, V1), (258, V1, V3)]:
        c.rect(x0, 104, x0 + 24, 123, box)
        c.rect(x0 + 11, 104, x0 + 13, 123, ribbon)
        c.rect(x0, 111, x0 + 24, 113, ribbon)
        c.sprite(x0 + 7, 99, ["b...b", ".b.b.", "..b.."])
    c.rect(230, 110, 242, 123, V3)  # a cup
    c.rect(243, 113, 246, 119, V3)


def garland(c):
    for x in range(0, W, 2):
        y = 20 + int(round(5 * math.sin(math.pi * (x % 64) / 64)))
        c.set(x, y, V1 if (x // 8) % 2 else V2)


def birthday():
    c = Canvas()
    garland(c)
    for cx, cy, col in [(40, 44, V2), (66, 60, V1), (262, 46, V3), (288, 62, V2), (238, 64, V1)]:
        balloon(c, cx, cy, col)
    table(c)
    presents_and_cups(c)
    cake(c)
    for x in LIGHT_XS:
        c.rect(x + 2, 8, x + 3, 9, V3)  # the strings the balloons of the lights hang on
    frames(c, BALLOON)
    c.rect(0, 192, W - 1, 192, V3)
    return c


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "new-year.png"), new_year())
    write_png(os.path.join(here, "birthday.png"), birthday())


if __name__ == "__main__":
    main()
