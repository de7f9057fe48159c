#!/usr/bin/python3
# Oracle of a thumbnail placed in a cell: reads a 24-bit BMP, fits it into the cell keeping
# its aspect ratio (full height when cellW / w >= cellH / h, else full width, the other side
# rounded half to even), centres it (div truncating), and resizes it by nearest neighbour
# (source index floor((i + 0.5) * s / d)). Writes "left top width height" and the pixels
# (raw little-endian 0xFFRRGGBB, row by row) of the placed picture.
# Usage: fit_oracle.py picture.bmp cellLeft cellTop cellW cellH out.txt out.raw
import struct
import sys

import numpy as np

path = sys.argv[1]
cl, ct, cw, ch = map(int, sys.argv[2:6])
data = open(path, "rb").read()
offset, = struct.unpack_from("<I", data, 10)
bw, bh, planes, bpp = struct.unpack_from("<iiHH", data, 18)
assert bpp == 24
stride = (bw * 3 + 3) // 4 * 4
rows = np.frombuffer(data, np.uint8, stride * abs(bh), offset).reshape(abs(bh), stride)[:, : bw * 3]
frame = rows.reshape(abs(bh), bw, 3)
if bh > 0:
    frame = frame[::-1]
bh = abs(bh)

if cw / bw >= ch / bh:
    dw, dh = max(1, round(bw * ch / bh)), ch
else:
    dw, dh = cw, max(1, round(bh * cw / bw))
left, top = cl + (cw - dw) // 2, ct + (ch - dh) // 2
sy = (2 * np.arange(dh) + 1) * bh // (2 * dh)
sx = (2 * np.arange(dw) + 1) * bw // (2 * dw)
patch = frame[sy][:, sx].astype(np.uint32)
argb = np.uint32(0xFF000000) | (patch[:, :, 2] << 16) | (patch[:, :, 1] << 8) | patch[:, :, 0]
open(sys.argv[6], "w").write(f"{left} {top} {dw} {dh}\n")
open(sys.argv[7], "wb").write(argb.astype("<u4").tobytes())
