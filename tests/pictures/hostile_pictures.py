#!/usr/bin/python3
"""Writes small pictures that declare far more than they hold into OUT:

  hostile_pictures.py OUT

TIFF files are built here byte by byte; the JPEG files are cjpeg's of a small picture
with the size in their start-of-frame segment raised; PNG and PNM files are written
here. Each name says the shape of its lie. The "cut" files declare what their length could
hold at their coding's best ratio, but their data ends at once (the length is padding)."""
import os
import struct
import subprocess
import sys
import zlib

CJPEG = "/usr/bin/cjpeg"


def tiff(width, height, compression, data, bits=8, photometric=1, tile=None, pad=0, samples=1):
    """A little-endian TIFF of one directory: one strip, or one tile of tile x tile,
    holding data; the byte count is the data's; pad zero bytes after the directory."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, bits), (259, 3, compression), (262, 3, photometric),
               (277, 3, samples)]
    data_offset = 8
    if tile:
        entries += [(322, 4, tile), (323, 4, tile), (324, 4, data_offset), (325, 4, len(data))]
    else:
        entries += [(273, 4, data_offset), (278, 4, height), (279, 4, len(data))]
    entries.sort()
    ifd_offset = data_offset + len(data) + len(data) % 2
    out = bytearray(b"II*\x00" + struct.pack("<I", ifd_offset))
    out += data + b"\x00" * (len(data) % 2)
    out += struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        field = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, 1) + field
    out += struct.pack("<I", 0)
    return bytes(out) + bytes(pad)


def png(width, height, depth, colour_type, raw):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def jpeg(width, height, options):
    """cjpeg's file of a 64 x 64 noisy picture, its frame size made width x height."""
    pixels = bytes((x * 37 + y * 91 + (x * y) % 7) % 256 for y in range(64) for x in range(64) for _ in range(3))
    data = bytearray(subprocess.run([CJPEG] + options, input=b"P6\n64 64\n255\n" + pixels, stdout=subprocess.PIPE,
                                    check=True).stdout)
    for i in range(2, len(data) - 9):
        if data[i] == 0xFF and data[i + 1] in (0xC0, 0xC2, 0xC9):
            data[i + 5:i + 9] = struct.pack(">HH", height, width)
            return bytes(data)
    raise SystemExit("no start-of-frame segment")


def without_first_scan(data):
    """The JPEG file with its first scan (SOS segment and entropy data) taken out."""
    start = data.index(b"\xff\xda")
    end = start + 2
    while not (data[end] == 0xFF and data[end + 1] not in (0x00,) and not 0xD0 <= data[end + 1] <= 0xD7):
        end += 1
    return data[:start] + data[end:]


def main():
    out = sys.argv[1]
    files = {
        # 900 MB of 8-bit gray declared, 64 bytes given
        "tiff_uncompressed.tif": tiff(30000, 30000, 1, bytes(range(64))),
        # an 8 x 8 picture in one tile of 10^6 x 10^6: a terabyte to decode
        "tiff_tile.tif": tiff(8, 8, 1, bytes(range(64)), tile=1000000),
        # 4 KB of two-byte runs (256 KB at most) for 960 MB
        "tiff_packbits.tif": tiff(32000, 30000, 32773, b"\x81\x55" * 2048),
        # a kilobyte of zlib for 400 MB
        "tiff_zlib.tif": tiff(20000, 20000, 32946, zlib.compress(bytes(1000000), 9)),
        # a compression the reader refuses, declaring 900 MB
        "tiff_adobe_deflate.tif": tiff(30000, 30000, 8, zlib.compress(bytes(1000), 9)),
        # a fax page of 400 million pixels in enough bytes for its 20000 rows of one bit
        "tiff_g4_pixels.tif": tiff(20000, 20000, 4, b"\x00" * 2600, bits=1, photometric=0),
        # 15000 x 15000 colour: 675 MB of picture
        "jpeg_baseline.jpg": jpeg(15000, 15000, []),
        "jpeg_progressive.jpg": jpeg(15000, 15000, ["-progressive"]),
        "jpeg_gray.jpg": jpeg(15000, 15000, ["-grayscale"]),
        # arithmetic coding, whose decoder stuffs zeros past the end of the data unnoticed
        "jpeg_arithmetic.jpg": jpeg(15000, 15000, ["-arithmetic"]),
        # a progressive file whose first scan is an AC scan, which no DC bound limits
        "jpeg_ac_first.jpg": without_first_scan(jpeg(15000, 15000, ["-progressive"])),
        "png_rgb.png": png(15000, 15000, 8, 2, b"\x00" + bytes(45000)),
        # 269 million pixels of one bit, honestly coded
        "png_bits_pixels.png": png(16400, 16400, 1, 0, (b"\x00" + bytes(16400 // 8)) * 16400),
        # 363 MB of colour in one strip whose zlib stream ends after 64 bytes
        "tiff_zlib_cut.tif": tiff(11000, 11000, 32946, zlib.compress(bytes(64)), photometric=2, samples=3,
                                  pad=360000),
        # 363 MB of colour in one strip whose Packbits codes give 4 KB
        "tiff_packbits_cut.tif": tiff(11000, 11000, 32773, b"\x81\x55" * 32, photometric=2, samples=3,
                                      pad=5700000),
        # 16-bit gray in one 512 MB zlib tile whose stream ends after 64 bytes
        "tiff_tile_zlib_cut.tif": tiff(16000, 16000, 32946, zlib.compress(bytes(64)), bits=16, tile=16000,
                                       pad=500000),
        # 121 MB of gray in a JPEG strip (libtiff's RGBA reader: a 484 MB raster) that is no JPEG
        "tiff_jpeg_cut.tif": tiff(11000, 11000, 7, b"not a JPEG stream", pad=130000),
        # 530 MB of colour whose first scan ends in its first row of blocks
        "jpeg_cut.jpg": jpeg(13300, 13300, []) + bytes(1100000),
        # the same, progressive: libjpeg reads every scan into a 530 MB coefficient buffer first
        "jpeg_progressive_cut.jpg": jpeg(13300, 13300, ["-progressive"]) + bytes(600000),
        # 530 MB of colour whose zlib stream ends in its first rows
        "png_cut.png": png(13300, 13300, 8, 2, b"\x00" + bytes(100)) + bytes(530000),
        "pnm_raw.ppm": b"P6\n15000 15000\n255\n" + bytes(4096),
        "pnm_text.pgm": b"P2\n15000 15000\n255\n" + b"1 " * 2048,
        "pnm_bits.pbm": b"P4\n60000 60000\n" + bytes(4096),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
