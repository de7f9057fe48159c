"""PNG fixtures the peers do not make: damaged copies of a peer's file and small files
written chunk by chunk.

  png_fixtures.py damage IN OUT KIND   KIND: bad-crc, cut-idat, no-plte, zero-width,
                                             interlace-2, ancillary-crc, srgb
  png_fixtures.py make OUT KIND        KIND: short-palette, wide, huge
  png_fixtures.py two-colour OUT RRGGBB RRGGBB
                                       a 37 x 23 1-bit PNG of strokes in the second
                                       colour on the first, a PLTE of the two
  png_fixtures.py gamma IN OUT GAMMA   applies 255 * (v / 255) ^ (1 / (GAMMA * 2)) to a
                                       maxval-255 P5 or P6 file
"""
import struct
import sys
import zlib

import numpy as np

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(data):
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        yield kind, data[pos + 8:pos + 8 + length], pos
        pos += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def rebuild(data, change):
    out = SIGNATURE
    for kind, body, _ in chunks(data):
        replaced = change(kind, body)
        if replaced is not None:
            out += replaced
    return out


def damage(data, kind):
    if kind == "bad-crc":  # a byte of IHDR's data changed, its CRC kept
        return data[:16] + bytes([data[16] ^ 0x01]) + data[17:]
    if kind == "cut-idat":
        for name, body, pos in chunks(data):
            if name == b"IDAT":
                return data[:pos + 8 + len(body) // 2]
    if kind == "no-plte":
        return rebuild(data, lambda k, b: None if k == b"PLTE" else chunk(k, b))
    if kind == "zero-width":
        return rebuild(data, lambda k, b: chunk(k, b"\0\0\0\0" + b[4:]) if k == b"IHDR" else chunk(k, b))
    if kind == "interlace-2":
        return rebuild(data, lambda k, b: chunk(k, b[:12] + b"\x02") if k == b"IHDR" else chunk(k, b))
    if kind == "ancillary-crc":  # gAMA's CRC broken: libpng warns and goes on
        for name, body, pos in chunks(data):
            if name == b"gAMA":
                end = pos + 8 + len(body)
                return data[:end] + bytes([data[end] ^ 0xFF]) + data[end + 1:]
    if kind == "srgb":  # an sRGB chunk (perceptual) after IHDR
        return rebuild(data, lambda k, b: chunk(k, b) + chunk(b"sRGB", b"\0") if k == b"IHDR" else chunk(k, b))
    raise SystemExit("cannot damage: " + kind)


def make(kind):
    def png(width, height, depth, colour, rows, extra=b""):
        ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
        return SIGNATURE + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    if kind == "short-palette":  # 2-bit indices 0 1 2 3 over a PLTE of red and green
        return png(4, 1, 2, 3, b"\x00\x1b", chunk(b"PLTE", b"\xff\x00\x00\x00\xff\x00"))
    if kind == "wide":  # 10^6 x 1 RGB whose data ends after a few bytes
        return png(1000000, 1, 8, 2, b"\x00" + b"\x10" * 30)
    if kind == "huge":  # 10^6 x 10^6 gray: within libpng's limits, beyond a picture's
        return png(1000000, 1000000, 8, 0, b"\x00" * 10)
    raise SystemExit("cannot make: " + kind)


def two_colour(first, second):
    width, height = 37, 23
    rows = b""
    for y in range(height):
        bits = [1 if (x % 9 < 2 or (y % 7 == 3 and x > 4)) else 0 for x in range(width)] + [0] * 3
        rows += b"\0" + bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, width + 3, 8))
    ihdr = struct.pack(">IIBBBBB", width, height, 1, 3, 0, 0, 0)
    plte = bytes.fromhex(first) + bytes.fromhex(second)
    return (SIGNATURE + chunk(b"IHDR", ihdr) + chunk(b"PLTE", plte) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def gamma(path_in, path_out, value):
    data = open(path_in, "rb").read()
    fields, pos = [], 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while data[pos:pos + 1].isdigit():
            pos += 1
        fields.append(int(data[start:pos]))
    header, raster = data[:pos + 1], np.frombuffer(data[pos + 1:], dtype=np.uint8)
    out = np.floor(255.0 * (raster / 255.0) ** (1.0 / (value * 2.0)) + 0.5).astype(np.uint8)
    open(path_out, "wb").write(header + out.tobytes())


def main():
    if sys.argv[1] == "damage":
        open(sys.argv[3], "wb").write(damage(open(sys.argv[2], "rb").read(), sys.argv[4]))
    elif sys.argv[1] == "make":
        open(sys.argv[2], "wb").write(make(sys.argv[3]))
    elif sys.argv[1] == "two-colour":
        open(sys.argv[2], "wb").write(two_colour(sys.argv[3], sys.argv[4]))
    else:
        gamma(sys.argv[2], sys.argv[3], float(sys.argv[4]))


main()
