#!/usr/bin/python3
"""Draws the main window's 38 toolbar pictures (48 x 48 RGBA) and writes them as PNG files
and as ToolbarPictures.inc, the byte arrays the program builds in.

Each picture is drawn at 4x the size with a few primitives (thick lines, discs, rings,
rectangles, polygons) and averaged down, so edges are smooth.

usage: make_toolbar_pictures.py OUTDIR
"""
import math
import os
import struct
import sys
import zlib

import numpy as np

SIZE = 48
SCALE = 4
N = SIZE * SCALE

INK = (40, 60, 90)
BLUE = (40, 110, 200)
RED = (200, 40, 40)
GREEN = (40, 150, 60)
YELLOW = (235, 190, 50)
GREY = (150, 150, 150)
WHITE = (255, 255, 255)
BLACK = (20, 20, 20)

_ys, _xs = np.mgrid[0:N, 0:N]
_xs = (_xs + 0.5) / SCALE
_ys = (_ys + 0.5) / SCALE


class Canvas:
    def __init__(self):
        self.rgba = np.zeros((N, N, 4), dtype=np.float64)

    def paint(self, mask, color):
        c = np.array(list(color) + [255], dtype=np.float64)
        self.rgba[mask] = c

    def line(self, x1, y1, x2, y2, width, color):
        dx, dy = x2 - x1, y2 - y1
        length2 = dx * dx + dy * dy or 1e-9
        t = np.clip(((_xs - x1) * dx + (_ys - y1) * dy) / length2, 0, 1)
        d = np.hypot(_xs - (x1 + t * dx), _ys - (y1 + t * dy))
        self.paint(d <= width / 2, color)

    def polyline(self, points, width, color):
        for (a, b) in zip(points, points[1:]):
            self.line(a[0], a[1], b[0], b[1], width, color)

    def disc(self, cx, cy, r, color):
        self.paint(np.hypot(_xs - cx, _ys - cy) <= r, color)

    def ring(self, cx, cy, r, width, color):
        d = np.hypot(_xs - cx, _ys - cy)
        self.paint(np.abs(d - r) <= width / 2, color)

    def arc(self, cx, cy, r, width, start, end, color):
        d = np.hypot(_xs - cx, _ys - cy)
        a = np.degrees(np.arctan2(-(_ys - cy), _xs - cx)) % 360
        span = (end - start) % 360
        inside = ((a - start) % 360) <= span
        self.paint((np.abs(d - r) <= width / 2) & inside, color)

    def rect(self, x1, y1, x2, y2, color):
        self.paint((_xs >= x1) & (_xs <= x2) & (_ys >= y1) & (_ys <= y2), color)

    def frame(self, x1, y1, x2, y2, width, color):
        self.polyline([(x1, y1), (x2, y1), (x2, y2), (x1, y2), (x1, y1)], width, color)

    def polygon(self, points, color):
        inside = np.zeros((N, N), dtype=bool)
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            crosses = ((ya > _ys) != (yb > _ys))
            with np.errstate(divide="ignore", invalid="ignore"):
                xint = xa + (_ys - ya) * (xb - xa) / (yb - ya)
            inside ^= crosses & (_xs < xint)
        self.paint(inside, color)

    def arrow_head(self, x, y, angle_deg, size, color):
        a = math.radians(angle_deg)
        tip = (x, y)
        left = (x - size * math.cos(a - 0.5), y + size * math.sin(a - 0.5))
        right = (x - size * math.cos(a + 0.5), y + size * math.sin(a + 0.5))
        self.polygon([tip, left, right], color)

    def pixels(self):
        small = self.rgba.reshape(SIZE, SCALE, SIZE, SCALE, 4).mean(axis=(1, 3))
        alpha = small[..., 3:4]
        rgb = np.where(alpha > 0, small[..., :3] * 255 / np.maximum(alpha, 1e-9), 0)
        out = np.concatenate([rgb, alpha], axis=2)
        return np.clip(np.rint(out), 0, 255).astype(np.uint8)


def png(pixels):
    raw = b"".join(b"\0" + pixels[y].tobytes() for y in range(pixels.shape[0]))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", pixels.shape[1], pixels.shape[0], 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def image_frame(c, x1=8, y1=8, x2=40, y2=40):
    c.rect(x1, y1, x2, y2, BLACK)
    c.frame(x1, y1, x2, y2, 2, GREY)


def triangle(c, x, y, size, right, color):
    if right:
        c.polygon([(x, y - size), (x + size, y), (x, y + size)], color)
    else:
        c.polygon([(x, y - size), (x - size, y), (x, y + size)], color)


def draw(number):
    c = Canvas()
    if number == 3:  # Abrir
        c.polygon([(5, 14), (18, 14), (22, 18), (42, 18), (42, 40), (5, 40)], YELLOW)
        c.polygon([(5, 40), (11, 24), (46, 24), (42, 40)], (250, 215, 90))
    elif number == 7:  # no tool: the pointer
        c.polygon([(14, 6), (14, 38), (21, 31), (27, 43), (32, 41), (26, 29), (36, 29)], WHITE)
        c.polyline([(14, 6), (14, 38), (21, 31), (27, 43), (32, 41), (26, 29), (36, 29), (14, 6)], 2, BLACK)
    elif number == 5:  # Pilha
        for i, shade in enumerate((110, 150, 200)):
            o = 6 * i
            c.rect(6 + o, 6 + o, 30 + o, 30 + o, (shade // 2, shade // 2, shade))
            c.frame(6 + o, 6 + o, 30 + o, 30 + o, 1.5, WHITE)
    elif number == 9:  # Pan
        c.line(24, 6, 24, 42, 3, INK)
        c.line(6, 24, 42, 24, 3, INK)
        for x, y, a in ((24, 4, 90), (24, 44, 270), (4, 24, 180), (44, 24, 0)):
            c.arrow_head(x, y, a, 8, INK)
    elif number == 8:  # Lupa
        c.line(29, 29, 42, 42, 6, INK)
        c.disc(20, 20, 12, (200, 225, 250))
        c.ring(20, 20, 12, 3.5, INK)
    elif number == 10:  # Selecionar Zoom
        for x in range(4, 40, 6):
            c.line(x, 6, x + 3, 6, 2, INK)
            c.line(x, 34, x + 3, 34, 2, INK)
        for y in range(6, 34, 6):
            c.line(4, y, 4, y + 3, 2, INK)
            c.line(40, y, 40, y + 3, 2, INK)
        c.line(31, 31, 43, 43, 5, BLUE)
        c.ring(26, 26, 7, 3, BLUE)
    elif number == 11:  # Reset
        c.arc(24, 24, 15, 4, 60, 360, GREEN)
        c.arrow_head(32, 11, 150, 11, GREEN)
    elif number == 51:  # Exibir rótulos
        image_frame(c)
        c.polyline([(12, 22), (16, 12), (20, 22)], 2, YELLOW)
        c.line(14, 18, 18, 18, 2, YELLOW)
        c.line(26, 34, 36, 34, 2, YELLOW)
        c.line(26, 30, 36, 30, 2, YELLOW)
    elif number == 13:  # annotation
        c.polygon([(6, 8), (42, 8), (42, 32), (22, 32), (12, 42), (14, 32), (6, 32)], (255, 245, 170))
        c.polyline([(6, 8), (42, 8), (42, 32), (22, 32), (12, 42), (14, 32), (6, 32), (6, 8)], 2, INK)
        c.line(16, 15, 32, 15, 3, INK)
        c.line(24, 15, 24, 27, 3, INK)
    elif number == 14:  # Cine
        c.rect(6, 8, 42, 40, BLACK)
        for y in (10, 34):
            for x in range(9, 42, 7):
                c.rect(x, y, x + 3, y + 3, WHITE)
        triangle(c, 19, 24, 7, True, (230, 80, 60))
    elif number == 15:  # Layout de tela
        for x, y in ((6, 6), (26, 6), (6, 26), (26, 26)):
            c.rect(x, y, x + 16, y + 16, BLACK)
            c.frame(x, y, x + 16, y + 16, 2, BLUE)
    elif number in (18, 17):  # select all series / the series' images
        if number == 18:
            c.rect(12, 4, 36, 28, (80, 80, 130))
            c.rect(6, 10, 30, 34, (110, 110, 170))
        c.rect(12, 16, 36, 40, (150, 150, 210))
        c.polyline([(16, 28), (22, 34), (33, 20)], 4, GREEN)
    elif number == 19:  # study information
        c.disc(24, 24, 19, BLUE)
        c.disc(24, 14, 3, WHITE)
        c.line(24, 21, 24, 35, 5, WHITE)
    elif number in (24, 25):  # series steps
        right = number == 25
        triangle(c, 10 if right else 38, 24, 12, right, BLUE)
        triangle(c, 22 if right else 26, 24, 12, right, BLUE)
    elif number in (26, 27):  # image steps
        right = number == 27
        triangle(c, 16 if right else 32, 24, 14, right, GREEN)
    elif number == 28:  # Linha
        c.line(8, 38, 40, 10, 3, RED)
        c.line(5, 34, 11, 42, 2, RED)
        c.line(37, 6, 43, 14, 2, RED)
    elif number == 31:  # calibration
        c.polygon([(4, 30), (30, 4), (44, 18), (18, 44)], YELLOW)
        for i in range(1, 8):
            x, y = 4 + i * 3.3, 30 - i * 3.3
            length = 6 if i % 2 == 0 else 3.5
            c.line(x, y, x + length * 0.7, y + length * 0.7, 1.5, BLACK)
    elif number == 56:  # polyline
        c.polyline([(6, 38), (16, 14), (28, 30), (42, 8)], 3, RED)
        for p in ((6, 38), (16, 14), (28, 30), (42, 8)):
            c.disc(p[0], p[1], 3, INK)
    elif number == 29:  # angle
        c.polyline([(40, 10), (8, 40), (42, 40)], 3, RED)
        c.arc(8, 40, 16, 2, 0, 43, INK)
    elif number == 50:  # circle region
        c.ring(24, 24, 16, 3, RED)
        c.disc(24, 24, 2, RED)
    elif number == 30:  # clear measurements
        c.line(10, 10, 38, 38, 5, RED)
        c.line(38, 10, 10, 38, 5, RED)
    elif number == 12:  # 3D cursor
        c.ring(24, 24, 11, 2.5, GREEN)
        c.line(24, 4, 24, 17, 2.5, GREEN)
        c.line(24, 31, 24, 44, 2.5, GREEN)
        c.line(4, 24, 17, 24, 2.5, GREEN)
        c.line(31, 24, 44, 24, 2.5, GREEN)
    elif number in (32, 33, 49, 69):  # reference lines
        image_frame(c, 6, 6, 42, 42)
        rows = {32: (13, 19, 25, 31, 37), 33: (13, 37), 49: (25,), 69: (25,)}[number]
        for y in rows:
            c.line(9, y, 39, y, 2, YELLOW)
        if number == 69:
            c.line(12, 12, 36, 36, 3.5, RED)
            c.line(36, 12, 12, 36, 3.5, RED)
    elif number in (34, 35):  # synchronisation
        c.rect(4, 12, 20, 36, BLACK)
        c.rect(28, 12, 44, 36, BLACK)
        c.frame(4, 12, 20, 36, 2, BLUE)
        c.frame(28, 12, 44, 36, 2, BLUE)
        colour = GREEN if number == 34 else GREY
        c.line(17, 24, 31, 24, 3, colour)
        c.arrow_head(33, 24, 0, 7, colour)
        if number == 34:
            c.arrow_head(15, 24, 180, 7, colour)
    elif number == 36:  # flip horizontally
        c.line(24, 4, 24, 44, 2, GREY)
        c.polygon([(20, 10), (20, 38), (4, 38)], BLUE)
        c.polygon([(28, 10), (28, 38), (44, 38)], (160, 190, 230))
    elif number == 37:  # flip vertically
        c.line(4, 24, 44, 24, 2, GREY)
        c.polygon([(10, 20), (38, 20), (38, 4)], BLUE)
        c.polygon([(10, 28), (38, 28), (38, 44)], (160, 190, 230))
    elif number in (38, 39):  # quarter turns
        if number == 38:
            c.arc(24, 26, 14, 4, 0, 270, BLUE)
            c.arrow_head(24, 8, 180, 10, BLUE)
        else:
            c.arc(24, 26, 14, 4, 270, 180, BLUE)
            c.arrow_head(24, 8, 0, 10, BLUE)
    elif number == 40:  # invert
        c.disc(24, 24, 18, WHITE)
        c.polygon([(24, 4), (44, 4), (44, 44), (24, 44)], (0, 0, 0, 0)[:3])
        c.rgba[(np.hypot(_xs - 24, _ys - 24) > 18)] = 0
        c.arc(24, 24, 18, 2.5, 0, 360, INK)
        c.rect(24, 6, 24.1, 42, INK)
    elif number == 43:  # key image
        c.ring(15, 24, 9, 5, YELLOW)
        c.line(23, 24, 44, 24, 5, YELLOW)
        c.line(36, 24, 36, 33, 4, YELLOW)
        c.line(42, 24, 42, 31, 4, YELLOW)
    elif number == 48:  # image list
        for y in (6, 19, 32):
            c.rect(6, y, 16, y + 10, BLACK)
            c.frame(6, y, 16, y + 10, 1.5, GREY)
            c.line(21, y + 5, 42, y + 5, 3, INK)
    return c.pixels()


BUTTONS = [3, 7, 5, 9, 8, 10, 11, 51, 13, 14, 15, 18, 17, 19, 24, 25, 26, 27, 28, 31, 56, 29, 50, 30, 12,
           32, 33, 49, 69, 34, 35, 36, 37, 38, 39, 40, 43, 48]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = ["// Made by tools/toolbar/make_toolbar_pictures.py: the toolbar's pictures (PNG, 48 x 48),",
             "// one per button in the toolbar's order."]
    entries = []
    for i, number in enumerate(BUTTONS):
        data = png(draw(number))
        name = "%02d_ToolButton%d.png" % (i, number)
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        lines.append("const unsigned char Picture%d[] = {" % i)
        for k in range(0, len(data), 20):
            lines.append("    " + ", ".join("0x%02x" % b for b in data[k:k + 20]) + ",")
        lines.append("};")
        entries.append("    {Picture%d, sizeof Picture%d}," % (i, i))
    lines.append("const TPictureData ToolbarPictureData[%d] = {" % len(BUTTONS))
    lines.extend(entries)
    lines.append("};")
    with open(os.path.join(out, "ToolbarPictures.inc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
