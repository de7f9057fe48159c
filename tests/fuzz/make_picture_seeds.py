#!/usr/bin/python3
"""Writes the seeds of the picture fuzz targets into seeds/pictures: small pictures made
here, coded by netpbm (ppmtopcx, pamtotga, pnmtotiff, pnmtopng), libtiff's tiffcp,
libjpeg's cjpeg and ImageMagick, and the hostile pictures of the picture tests
(tests/pictures/hostile_pictures.py)."""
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


def shell(command, data):
    return run(["/bin/sh", "-c", command], data)


def reader_seeds(seeds, folder):
    """TIFF, PNG, JPEG and PBM/PGM/PPM seeds."""
    colour, few = ppm(0), ppm(5)
    gray = run(["/usr/bin/ppmtopgm"], colour)
    bits = run(["/usr/bin/pgmtopbm"], gray)
    deep = run(["/usr/bin/pamdepth", "65535"], gray)
    for name, data, options in [("none_rgb", colour, ["-none", "-truecolor"]), ("packbits_gray", gray, ["-packbits"]),
                                ("palette", few, []), ("g3_bits", bits, ["-g3"]), ("g4_bits", bits, ["-g4"]),
                                ("g3_2d_bits", bits, ["-g3", "-2d"]), ("sixteen_gray", deep, ["-none"]),
                                ("msb2lsb_bits", bits, ["-lsb2msb"])]:
        seeds["pnmtotiff_%s.tif" % name] = run(["/usr/bin/pnmtotiff"] + options, data)
    rgb_tif = os.path.join(folder, "rgb.tif")
    gray_tif = os.path.join(folder, "gray.tif")
    with open(rgb_tif, "wb") as f:
        f.write(seeds["pnmtotiff_none_rgb.tif"])
    with open(gray_tif, "wb") as f:
        f.write(seeds["pnmtotiff_packbits_gray.tif"])
    for name, options, source in [("zip", ["-c", "zip"], rgb_tif), ("jpeg", ["-c", "jpeg"], rgb_tif),
                                  ("lzw", ["-c", "lzw"], gray_tif), ("tiled", ["-t", "-w", "16", "-l", "16"], rgb_tif),
                                  ("tiled_packbits", ["-c", "packbits", "-t", "-w", "16", "-l", "16"], gray_tif),
                                  ("separate", ["-p", "separate"], rgb_tif), ("strips", ["-r", "2"], gray_tif),
                                  ("two_pages", [], rgb_tif + " " + gray_tif)]:
        out = os.path.join(folder, name + ".tif")
        shell("/usr/bin/tiffcp %s %s %s" % (" ".join(options), source, out), b"")
        with open(out, "rb") as f:
            seeds["tiffcp_%s.tif" % name] = f.read()
    for name, data, options in [("rgb", colour, []), ("gray", gray, []), ("bits", bits, []),
                                ("interlaced", colour, ["-interlace"]), ("sixteen", deep, []),
                                ("gamma_background", colour, ["-gamma", "0.45", "-background", "rgb:80/80/80"]),
                                ("transparent", few, ["-transparent", "rgb:00/ff/00"]),
                                ("phys", gray, ["-size", "1 3780 3780"])]:
        seeds["pnmtopng_%s.png" % name] = run(["/usr/bin/pnmtopng"] + options, data)
    seeds["pnmtopng_palette.png"] = shell("/usr/bin/pnmquant 4 | /usr/bin/pnmtopng", colour)
    seeds["pnmtopng_two_bits.png"] = shell("/usr/bin/pamdepth 3 | /usr/bin/pnmtopng", gray)
    seeds["magick_alpha.png"] = run([CONVERT, "ppm:-", "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%",
                                     "png:-"], colour)
    for name, data, options in [("baseline", colour, []), ("progressive", colour, ["-progressive"]),
                                ("gray", gray, ["-grayscale"]), ("optimize", colour, ["-optimize"]),
                                ("restart", colour, ["-restart", "1B"]), ("arithmetic", colour, ["-arithmetic"]),
                                ("full_chroma", colour, ["-sample", "1x1"])]:
        seeds["cjpeg_%s.jpg" % name] = run(["/usr/bin/cjpeg"] + options, data)
    plain = "/usr/bin/pnmtoplainpnm"
    seeds["netpbm_raw.ppm"], seeds["netpbm_raw.pgm"], seeds["netpbm_raw.pbm"] = colour, gray, bits
    seeds["netpbm_text.ppm"] = run([plain], colour)
    seeds["netpbm_text.pgm"] = run([plain], gray)
    seeds["netpbm_text.pbm"] = run([plain], bits)
    seeds["netpbm_sixteen.pgm"] = deep
    seeds["netpbm_maxval_15.ppm"] = run(["/usr/bin/pamdepth", "15"], colour)
    hostile = os.path.join(folder, "hostile")
    os.makedirs(hostile)
    subprocess.run([sys.executable, os.path.join(HERE, "..", "pictures", "hostile_pictures.py"), hostile], check=True)
    for name in os.listdir(hostile):
        with open(os.path.join(hostile, name), "rb") as f:
            # the cut files without their padding, which holds nothing to mutate
            seeds["hostile_" + name] = f.read(4096) if "_cut." in name else f.read()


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
        reader_seeds(seeds, folder)
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(seeds), OUT), file=sys.stderr)


if __name__ == "__main__":
    main()
