#!/usr/bin/python3
"""Writes the viewer's eleven colour tables into a folder.

Each file is 768 bytes: 256 red values, then 256 green, then 256 blue; entry i is the
colour of display value i. The tables are piecewise-linear ramps through the control
points below (position 0..255, red, green, blue).

usage: make_luts.py FOLDER
"""
import os
import sys

RAMPS = {
    "blackbdy.lut": [(0, 0, 0, 0), (64, 150, 20, 0), (128, 235, 90, 10), (192, 255, 200, 60), (255, 255, 255, 255)],
    "cardiac.lut": [(0, 0, 0, 0), (40, 0, 0, 160), (90, 0, 150, 200), (130, 0, 200, 60), (170, 230, 230, 0),
                    (215, 240, 60, 0), (255, 255, 255, 255)],
    "flow.lut": [(0, 0, 255, 255), (64, 0, 80, 255), (127, 0, 0, 80), (128, 80, 0, 0), (192, 255, 60, 0),
                 (255, 255, 255, 0)],
    "ge_color.lut": [(0, 0, 0, 0), (32, 60, 0, 120), (64, 0, 0, 230), (96, 0, 140, 200), (128, 0, 200, 0),
                     (160, 200, 230, 0), (192, 255, 140, 0), (224, 230, 0, 0), (255, 255, 255, 255)],
    "gold.lut": [(0, 0, 0, 0), (80, 110, 60, 10), (160, 215, 160, 40), (220, 250, 215, 120), (255, 255, 250, 220)],
    "hotiron.lut": [(0, 0, 0, 0), (127, 254, 0, 0), (191, 255, 128, 0), (255, 255, 255, 255)],
    "nih.lut": [(0, 0, 0, 0), (36, 90, 0, 130), (72, 0, 0, 220), (108, 0, 170, 220), (144, 0, 200, 0),
                (180, 220, 220, 0), (216, 255, 120, 0), (255, 220, 0, 0)],
    "nih_fire.lut": [(0, 0, 0, 0), (48, 0, 0, 140), (96, 140, 0, 170), (150, 230, 30, 40), (205, 255, 170, 0),
                     (255, 255, 255, 240)],
    "nih_ice.lut": [(0, 0, 0, 0), (64, 70, 0, 150), (128, 0, 60, 230), (192, 0, 200, 230), (255, 225, 255, 255)],
    "x_hot.lut": [(0, 0, 0, 0), (95, 255, 0, 0), (190, 255, 255, 0), (255, 255, 255, 255)],
    "x_rain.lut": [(0, 0, 0, 0), (20, 110, 0, 160), (70, 0, 0, 255), (110, 0, 220, 255), (150, 0, 230, 0),
                   (190, 255, 255, 0), (230, 255, 100, 0), (255, 255, 0, 0)],
}


def table(points):
    """The 768 bytes of a ramp through points (positions ascending, 0 first, 255 last)."""
    planes = [bytearray(256) for _ in range(3)]
    for (p0, *c0), (p1, *c1) in zip(points, points[1:]):
        for i in range(p0, p1 + 1):
            t = (i - p0) / (p1 - p0)
            for k in range(3):
                planes[k][i] = int(round(c0[k] + (c1[k] - c0[k]) * t))
    return bytes(planes[0] + planes[1] + planes[2])


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, points in RAMPS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(table(points))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
