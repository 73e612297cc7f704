#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws the card's picture into picture.png, a four-colour indexed PNG of 320 x 200.

Pixel values are the card's colours: 0 black, 1 green, 2 red, 3 brown. The screen's pixels are 1.2 times as
tall as they are wide, so round things are drawn 1.2 times wider than tall in pixels.

The build does not run this: picture.png is the source the picture files are made from. Run it again after
changing the drawing (standard library only):  python3 assets/draw_picture.py
"""

import math
import os
import struct
import sys
import zlib

W, H = 320, 200
K, G, R, B = 0, 1, 2, 3  # black, green, red, brown
PALETTE = [(0x00, 0x00, 0x00), (0x00, 0xAA, 0x00), (0xAA, 0x00, 0x00), (0xAA, 0x55, 0x00)]
ASPECT = 1.2  # a pixel's height over its width

# Where the card takes its light images, and where it draws the twenty lights by exclusive or.
LIGHT_XS = [16 * k + 5 for k in range(20)]
FRAME_XS = [0, 5, 10]


class Canvas:
    def __init__(self):
        self.px = bytearray(W * H)

    def get(self, x, y):
        return self.px[y * W + x]

    def set(self, x, y, c):
        if 0 <= x < W and 0 <= y < H:
            self.px[y * W + x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Fills x0..x1, y0..y1, both corners included."""
        for y in range(max(y0, 0), min(y1, H - 1) + 1):
            for x in range(max(x0, 0), min(x1, W - 1) + 1):
                self.px[y * W + x] = c

    def hline(self, x0, x1, y, c):
        self.rect(min(x0, x1), y, max(x0, x1), y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def polygon(self, points, c):
        """Fills the pixels whose centres lie inside the polygon."""
        ys = [p[1] for p in points]
        for y in range(max(int(math.floor(min(ys))), 0), min(int(math.ceil(max(ys))), H - 1) + 1):
            yc = y + 0.5
            xs = []
            for (xa, ya), (xb, yb) in zip(points, points[1:] + points[:1]):
                if (ya <= yc < yb) or (yb <= yc < ya):
                    xs.append(xa + (yc - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for xl, xr in zip(xs[0::2], xs[1::2]):
                for x in range(max(int(math.ceil(xl - 0.5)), 0), min(int(math.floor(xr - 0.5)), W - 1) + 1):
                    self.px[y * W + x] = c

    def ellipse(self, cx, cy, rx, ry, c):
        """Fills the pixels whose centres lie inside the ellipse; cx, cy may be half-way between pixels."""
        for y in range(int(math.floor(cy - ry)), int(math.ceil(cy + ry)) + 1):
            for x in range(int(math.floor(cx - rx)), int(math.ceil(cx + rx)) + 1):
                if ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1.0:
                    self.set(x, y, c)

    def disc(self, cx, cy, r, c):
        """A circle as the screen shows it: r pixels across to each side, r / 1.2 up and down."""
        self.ellipse(cx, cy, r, r / ASPECT, c)

    def sprite(self, x0, y0, rows):
        """Hand-set pixels: '.' leaves the pixel, k g r b set black, green, red, brown."""
        colour = {"k": K, "g": G, "r": R, "b": B}
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != ".":
                    self.set(x0 + dx, y0 + dy, colour[ch])


def write_png(path, canvas):
    """A 2-bit indexed PNG: the same packing as the display memory, four pixels a byte, leftmost highest."""
    raw = bytearray()
    for y in range(H):
        raw.append(0)  # no filter
        for x in range(0, W, 4):
            p = canvas.px[y * W + x : y * W + x + 4]
            raw.append(p[0] << 6 | p[1] << 4 | p[2] << 2 | p[3])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 2, 3, 0, 0, 0))
    png += chunk(b"PLTE", bytes(v for rgb in PALETTE for v in rgb))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# ---------------------------------------------------------------------------------------------------------------
# The light bulb. Its shape stays the same in all three images and only its colour changes, so whatever the
# exclusive-or drawings pile up at a place is again this bulb, in green, red or brown, or no bulb at all: the
# three colours are the three non-zero two-bit values, and any two of them give the third.

BULB = [
    "......",
    "..##..",
    ".####.",
    ".####.",
    ".####.",
    ".####.",
    "..##..",
    "..##..",
]
FRAME_COLOURS = [R, G, B]


def light_frames(c):
    for fx, colour in zip(FRAME_XS, FRAME_COLOURS):
        for dy, row in enumerate(BULB):
            for dx, ch in enumerate(row):
                if ch == "#":
                    c.set(fx + dx, dy, colour)


def wire_and_sockets(c):
    """The wire runs just below the lights' band, so that the card's blacking out of the corner leaves it whole."""
    for x in LIGHT_XS:
        c.rect(x + 1, 8, x + 4, 9, G)  # the socket under the bulb
    for i in range(len(LIGHT_XS) + 1):
        a = LIGHT_XS[i - 1] + 3 if i > 0 else -8
        b = LIGHT_XS[i] + 2 if i < len(LIGHT_XS) else W + 8
        # A shallow swag between two sockets.
        for x in range(a, b + 1):
            t = (x - a) / (b - a)
            c.set(x, 10 + int(round(3.0 * math.sin(math.pi * t))), G)


# ---------------------------------------------------------------------------------------------------------------
# The scene.


def sky(c):
    """A few stars, kept clear of everything else."""
    for x, y in [(14, 60), (92, 28), (118, 18), (98, 74), (224, 74), (262, 22), (314, 86), (56, 70), (306, 18),
                 (214, 104), (194, 20)]:
        c.set(x, y, B)
    for x, y in [(70, 22), (108, 48), (232, 24), (300, 60)]:
        c.sprite(x - 1, y - 1, [".b.", "bbb", ".b."])


def moon(c):
    """A crescent: a disc with a slightly smaller one cut out of it, up and to the right."""
    c.disc(36, 36, 12, B)
    c.disc(44, 33, 11, K)


def ground(c):
    """Gently rolling ground: a rise under the house, a dip under the big tree, a rise on the right."""
    for x in range(W):
        top = 128.5 - 2.5 * math.cos(2 * math.pi * (x - 55) / 215.0)
        c.rect(x, int(round(top)), x, 139, G)


REINDEER = [
    "..........b..b.",
    "..........b.b..",
    "...........bb..",
    "..........bbbbb",
    "b.bbbbbbbbbb...",
    ".bbbbbbbbbb....",
    "..bbbbbbbb.....",
    ".bb......bb....",
    "bb.........bb..",
]
SLEIGH = [
    "......r............",
    ".....rr............",
    "....rrrr...........",
    "r...rrrr...........",
    "rr..rrrrr......r...",
    "rrrrrrrrrrrrrrrr...",
    ".rrrrrrrrrrrrrr....",
    "..rrrrrrrrrrrr...b.",
    "...b.......b.....b.",
    "bbbbbbbbbbbbbbbbb..",
]


def sleigh(c, x, y):
    """The sleigh and its team crossing the sky, the leader with a red nose."""
    c.line(x + 15, y + 9, x + 34, y + 8, B)  # the reins, under the team
    c.line(x + 34, y + 8, x + 70, y + 2, B)
    for i in range(3):
        c.sprite(x + 22 + 17 * i, y + 3 - 2 * i, REINDEER)
    c.set(x + 22 + 34 + 15, y + 3 - 4 + 3, R)
    c.sprite(x, y + 2, SLEIGH)


def fir_tier(c, cx, t0, tip_y, bottom_y, w, colour):
    """One bough of a fir, symmetric about cx: a point at t0, tips at (cx -+ w, tip_y), the lower edge
    through bottom_y in the middle. A black rim under it shows where it overlaps the bough below."""
    for x in range(int(math.floor(cx - w)), int(math.ceil(cx + w)) + 1):
        d = abs(x + 0.5 - cx) / w
        if d > 1:
            continue
        top = t0 + (tip_y - t0) * d ** 1.1
        bottom = bottom_y + (tip_y - bottom_y) * d ** 2
        y0, y1 = int(round(top)), int(round(bottom))
        if y1 < y0:
            continue
        c.rect(x, y1 + 1, x, y1 + 1, K)
        c.rect(x, y0, x, y1, colour)


def fir(c, cx, top, height, half_width, tiers, colour=G):
    """A fir of stacked boughs, drawn from the lowest up so that each bough lies over the one below."""
    for i in reversed(range(tiers)):
        f1 = (i + 1) / tiers
        t0 = top if i == 0 else top + height * (i / tiers - 0.6 / tiers)
        bottom = top + height * f1
        w = half_width * (0.3 + 0.7 * f1)
        fir_tier(c, cx, t0, bottom + 1, bottom - 3, w, colour)


def beads(c, x0, y0, x1, y1, sag, colour):
    """A garland of beads hanging from (x0, y0) to (x1, y1); beads only where the tree is."""
    n = int(abs(x1 - x0))
    for i in range(0, n + 1, 3):
        t = i / n
        x = int(round(x0 + (x1 - x0) * t))
        y = int(round(y0 + (y1 - y0) * t + sag * 4 * t * (1 - t)))
        if c.get(x, y) == G:
            c.set(x, y, colour)


STAR = [
    ".......b.......",
    "......bbb......",
    "......bbb......",
    ".....bbbbb.....",
    "bbbbbbbbbbbbbbb",
    ".bbbbbbbbbbbbb.",
    "...bbbbbbbbb...",
    "....bbbbbbb....",
    "...bbbbbbbbb...",
    "...bbbb.bbbb...",
    "..bbb.....bbb..",
    "..b.........b..",
]


def big_tree(c):
    """The card's tree: garlands of beads, baubles, the star on top."""
    cx = 160
    c.rect(cx - 4, 120, cx + 3, 133, B)  # trunk
    fir(c, cx, 28, 96, 52, 5)
    for x0, y0, x1, y1, sag in [(146, 50, 176, 56, 4), (136, 70, 186, 76, 6), (124, 88, 198, 96, 7),
                                (116, 108, 206, 114, 8)]:
        beads(c, x0, y0, x1, y1, sag, B)
    for x, y, col in [(155, 42, R), (167, 62, R), (146, 64, B), (182, 84, B), (154, 82, R), (134, 84, R),
                      (172, 100, R), (192, 106, R), (142, 102, B), (128, 116, R), (160, 116, B), (186, 120, B)]:
        c.disc(x + 0.5, y + 0.5, 2.6, col)
    c.sprite(cx - 7, 15, STAR)


WREATH = [
    "..gggg..",
    ".gg..gg.",
    "gg....gg",
    "gg....gg",
    ".gg..gg.",
    "..grrg..",
    "...rr...",
]


def house(c):
    """A cottage with lit windows and a wreath on the door."""
    x0, x1, y0, y1 = 24, 86, 98, 134
    mid = (x0 + x1) / 2 + 0.5
    c.rect(x0, y0, x1, y1, R)
    c.polygon([(x0 - 7, y0 + 2), (mid, y0 - 28), (x1 + 8, y0 + 2)], K)
    c.polygon([(x0 - 6, y0 + 1), (mid, y0 - 26), (x1 + 7, y0 + 1)], B)
    # The chimney stands on the roof's right slope.
    for x in range(68, 77):
        roof = (y0 - 26) + (x + 0.5 - mid) * 27 / (x1 + 7 - mid)
        c.rect(x, 68, x, int(roof), R)
    c.rect(67, 66, 77, 68, R)
    for wx in (30, 68):
        c.rect(wx, 106, wx + 13, 119, K)
        c.rect(wx + 1, 107, wx + 12, 118, B)
        c.rect(wx + 6, 107, wx + 7, 118, K)
        c.hline(wx + 1, wx + 12, 112, K)
    c.rect(48, 110, 62, 134, K)
    c.rect(49, 111, 61, 134, B)  # the door
    c.sprite(51, 114, WREATH)
    c.set(59, 125, K)


def present(c, x0, y0, x1, y1, box, ribbon):
    """A parcel with a ribbon round it and a bow on top."""
    c.rect(x0, y0, x1, y1, box)
    mid = (x0 + x1) // 2
    c.rect(mid - 1, y0, mid + 1, y1, ribbon)
    c.hline(x0, x1, (y0 + y1) // 2 + 1, ribbon)
    bow = [
        ".xx...xx.",
        "x..x.x..x",
        ".xxxxxxx.",
    ]
    c.sprite(mid - 4, y0 - 3, [row.replace("x", "brg"[[B, R, G].index(ribbon)]) for row in bow])


def presents(c):
    present(c, 116, 124, 136, 136, R, B)
    present(c, 180, 126, 198, 136, B, R)
    present(c, 140, 130, 150, 136, R, B)


def small_trees(c):
    """Two plain firs on the right, smaller than the card's tree."""
    c.rect(238, 122, 241, 130, B)
    fir(c, 240, 78, 46, 20, 3)
    c.rect(285, 118, 288, 128, B)
    fir(c, 287, 64, 56, 24, 4)


SPRIG = [
    "..gg......gg..",
    ".gggg.rr.gggg.",
    "gggggrrrrggggg",
    ".gggg.rr.gggg.",
    "..gg......gg..",
]


def divider(c):
    """A sprig of holly between the greeting and the thanks, in the text row the card leaves free."""
    c.sprite(153, 161, SPRIG)
    c.hline(113, 146, 163, B)
    c.hline(173, 206, 163, B)


def border(c):
    """A brown cord with sprigs of holly along it, under the last line of the greeting."""
    c.hline(0, W - 1, 192, B)
    for x in range(13, W, 40):
        c.sprite(x, 190, SPRIG)


def draw():
    c = Canvas()
    sky(c)
    moon(c)
    sleigh(c, 200, 34)
    ground(c)
    house(c)
    small_trees(c)
    big_tree(c)
    presents(c)
    wire_and_sockets(c)
    light_frames(c)
    divider(c)
    border(c)
    return c


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "picture.png")
    write_png(out, draw())


if __name__ == "__main__":
    main()
