#!/usr/bin/python3
"""Writes the seeds of the PCX, DCX and Targa fuzz targets into seeds/pictures: small
pictures made here, coded by netpbm (ppmtopcx, pamtotga) and ImageMagick."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "seeds", "pictures")
CONVERT = "/usr/bin/convert-im6.q16"


def ppm(colours, width=9, height=5):
    """A P6 picture in diagonal bands of `colours` colours (0: a smooth ramp)."""
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            if colours:
                c = (x // 2 + y) % colours
                pixels += bytes([c * 53 % 256, (255 - c * 7) % 256, c * 191 % 256])
            else:
                pixels += bytes([x * 28 % 256, y * 50 % 256, (x + y) * 18 % 256])
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels)


def run(command, data):
    return subprocess.run(command, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          check=True).stdout


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    for colours, options in [(2, []), (4, []), (8, []), (16, []), (4, ["-packed"]), (16, ["-packed"]),
                             (8, ["-8bit"]), (200, []), (0, ["-24bit"])]:
        name = "ppmtopcx_%d%s.pcx" % (colours, "".join(options))
        seeds[name] = run(["/usr/bin/ppmtopcx"] + options, ppm(colours, 20 if colours == 200 else 9,
                                                                 10 if colours == 200 else 5))
    for colours, options in [(30, ["-cmap"]), (30, ["-cmap", "-norle"]), (0, ["-mono"]),
                             (0, ["-mono", "-norle"]), (0, ["-rgb"]), (0, ["-rgb", "-norle"])]:
        name = "pamtotga_%d%s.tga" % (colours, "".join(options))
        seeds[name] = run(["/usr/bin/pamtotga"] + options, ppm(colours, 9, 5))
    for name, options in [("magick_16bit.tga", ["-depth", "5"]), ("magick_alpha.tga", ["-alpha", "set"]),
                          ("magick_topleft.tga", ["-orient", "TopLeft"]), ("magick_rle.tga", ["-compress", "RLE"])]:
        seeds[name] = run([CONVERT, "ppm:-"] + options + ["tga:-"], ppm(6))
    with tempfile.TemporaryDirectory() as folder:
        inputs = []
        for i, colours in enumerate([0, 3, 200]):
            path = os.path.join(folder, "page%d.ppm" % i)
            with open(path, "wb") as f:
                f.write(ppm(colours, 7 + 2 * i, 4 + i))
            inputs.append(path)
        seeds["magick_three_pages.dcx"] = run([CONVERT] + inputs + ["dcx:-"], b"")
        seeds["magick_one_page.dcx"] = run([CONVERT, inputs[1], "dcx:-"], b"")
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(seeds), OUT), file=sys.stderr)


if __name__ == "__main__":
    main()
