#!/usr/bin/python3
# Draws the viewer's cursor and mark pictures as 32 x 32 XPM files (C arrays that the
# viewer includes): black strokes with a white rim so they show on any image.
# Usage: make_cursors.py OUTDIR
import math
import os
import sys

N = 32


class Picture:
    def __init__(self):
        self.ink = set()

    def dot(self, x, y, r=0.9):
        for yy in range(int(y - r) - 1, int(y + r) + 2):
            for xx in range(int(x - r) - 1, int(x + r) + 2):
                if (xx - x) ** 2 + (yy - y) ** 2 <= r * r and 0 <= xx < N and 0 <= yy < N:
                    self.ink.add((xx, yy))

    def line(self, x1, y1, x2, y2, r=0.9):
        steps = max(1, int(max(abs(x2 - x1), abs(y2 - y1)) * 3))
        for i in range(steps + 1):
            t = i / steps
            self.dot(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, r)

    def ring(self, cx, cy, radius, r=0.9):
        for i in range(360):
            a = math.radians(i)
            self.dot(cx + radius * math.cos(a), cy + radius * math.sin(a), r)

    def disc_half(self, cx, cy, radius):
        # the left half filled
        for y in range(N):
            for x in range(N):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius and x <= cx:
                    self.ink.add((x, y))

    def arrow(self, x1, y1, x2, y2, head=4):
        self.line(x1, y1, x2, y2)
        a = math.atan2(y2 - y1, x2 - x1)
        for s in (-1, 1):
            b = a + math.pi + s * math.pi / 4
            self.line(x2, y2, x2 + head * math.cos(b), y2 + head * math.sin(b))

    def xpm(self, name, hot, white_fill=()):
        rim = set()
        for (x, y) in self.ink:
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    p = (x + dx, y + dy)
                    if 0 <= p[0] < N and 0 <= p[1] < N and p not in self.ink:
                        rim.add(p)
        rim |= set(white_fill) - self.ink
        rows = []
        for y in range(N):
            rows.append("".join("X" if (x, y) in self.ink else "o" if (x, y) in rim else " " for x in range(N)))
        ident = name.lower()
        out = ["/* XPM */", "static const char* const %s_xpm[] = {" % ident,
               '"%d %d 3 1 %d %d",' % (N, N, hot[0], hot[1]),
               '"  c None",', '"X c #000000",', '"o c #FFFFFF",']
        out += ['"%s",' % r for r in rows[:-1]] + ['"%s"' % rows[-1], "};", ""]
        return "\n".join(out)


def magnifier(sign):
    p = Picture()
    p.ring(12, 12, 8)
    p.line(18, 18, 28, 28, 1.6)
    p.line(8, 12, 16, 12)
    if sign == "+":
        p.line(12, 8, 12, 16)
    return p, (12, 12)


def window():
    p = Picture()
    p.ring(15, 15, 11)
    p.disc_half(15, 15, 11)
    return p, (15, 15)


def pen():
    p = Picture()
    p.line(4, 27, 24, 7, 2.2)
    p.line(2, 29, 4, 27)
    return p, (2, 29)


def roi():
    p = Picture()
    for i in range(2, 30, 4):
        for (a, b) in (((i, 3), (i + 2, 3)), ((i, 28), (i + 2, 28)), ((3, i), (3, i + 2)), ((28, i), (28, i + 2))):
            p.line(a[0], a[1], b[0], b[1], 0.6)
    p.line(12, 15, 19, 15, 0.6)
    p.line(15, 12, 15, 19, 0.6)
    return p, (15, 15)


def hand(writing=False):
    p = Picture()
    for x, top in ((9, 6), (13, 4), (17, 4), (21, 7)):
        p.line(x, top, x, 18, 1.2)
    p.line(6, 15, 9, 20, 1.2)
    p.line(9, 18, 22, 18, 1.2)
    p.line(9, 18, 11, 27, 1.2)
    p.line(22, 18, 20, 27, 1.2)
    p.line(11, 27, 20, 27, 1.2)
    if writing:
        p.line(24, 14, 30, 2, 1.0)
    return p, (13, 4)


def arrows(kind):
    p = Picture()
    c = 15
    if kind in ("y", "all", "two"):
        p.arrow(c, c, c, 3)
        p.arrow(c, c, c, 27)
    if kind in ("x", "all", "one"):
        p.arrow(c, c, 3, c)
        p.arrow(c, c, 27, c)
    if kind == "two":
        p.ring(c, c, 3, 0.7)
    if kind == "one":
        p.ring(c, c, 3, 0.7)
    if kind == "diag":
        p.arrow(c, c, 5, 5)
        p.arrow(c, c, 25, 25)
    return p, (c, c)


def key_mark():
    # a printer with a sheet: the key-image mark
    p = Picture()
    for y in (12, 22):
        p.line(4, y, 27, y)
    p.line(4, 12, 4, 22)
    p.line(27, 12, 27, 22)
    p.line(9, 4, 22, 4)
    p.line(9, 4, 9, 12)
    p.line(22, 4, 22, 12)
    p.line(9, 19, 9, 28)
    p.line(22, 19, 22, 28)
    p.line(9, 28, 22, 28)
    fill = {(x, y) for x in range(5, 27) for y in range(13, 22)}
    return p, (0, 0), fill


def lock_mark():
    p = Picture()
    p.ring(15, 11, 6)
    for y in (15, 28):
        p.line(6, y, 25, y)
    p.line(6, 15, 6, 28)
    p.line(25, 15, 25, 28)
    p.dot(15, 21, 1.5)
    fill = {(x, y) for x in range(7, 25) for y in range(16, 28)}
    return p, (0, 0), fill


PICTURES = [
    ("ZOOMMENO", lambda: magnifier("-")),
    ("ZOOMPIU", lambda: magnifier("+")),
    ("WINDOW", window),
    ("PENNA", pen),
    ("ROI", roi),
    ("HAND", hand),
    ("HWRITE", lambda: hand(True)),
    ("MOVE2", lambda: arrows("two")),
    ("MOVEY", lambda: arrows("y")),
    ("MOVE1", lambda: arrows("one")),
    ("MOVEX", lambda: arrows("x")),
    ("MOVE", lambda: arrows("all")),
    ("RESIZE", lambda: arrows("diag")),
    ("IMAGEPRRINTED", key_mark),
    ("IMAGELOCKED", lock_mark),
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in PICTURES:
        made = make()
        picture, hot = made[0], made[1]
        fill = made[2] if len(made) > 2 else ()
        with open(os.path.join(out, name.lower() + ".xpm"), "w") as f:
            f.write(picture.xpm(name, hot, fill))


main()
