#!/usr/bin/python3
# Oracle of the cine surface's Draw: reads a 24-bit BMP and writes the expected target
# (raw little-endian 0xAARRGGBB) of a W x H canvas first filled with a sentinel colour:
# the fitted, centred destination laid out afresh here, black strips beside it, and inside
# the destination inset by one pixel a nearest resize of the frame (source index
# floor((i + 0.5) * s / d)).
# Usage: nearest_oracle.py frame.bmp W H fit centre sentinel out.raw
import struct
import sys

import numpy as np

path, W, H, fit, centre, sentinel, out = sys.argv[1], *map(int, sys.argv[2:7]), sys.argv[7]
data = open(path, "rb").read()
offset, = struct.unpack_from("<I", data, 10)
bw, bh, planes, bpp = struct.unpack_from("<iiHH", data, 18)
assert bpp == 24
stride = (bw * 3 + 3) // 4 * 4
rows = np.frombuffer(data, np.uint8, stride * abs(bh), offset).reshape(abs(bh), stride)[:, : bw * 3]
frame = rows.reshape(abs(bh), bw, 3)
if bh > 0:
    frame = frame[::-1]  # bottom-up file
bh = abs(bh)

if fit:
    r, t = bh / bw, H / W
    if r < t:
        w, h = W, round(r * W)
    elif r > t:
        w, h = round(H / r), H
    else:
        w, h = W, H
else:
    w, h = bw, bh
# div truncates toward zero.
left, top = (int((W - w) / 2), int((H - h) / 2)) if centre else (0, 0)

canvas = np.full((H, W), sentinel & 0xFFFFFFFF, np.uint32)
black = np.uint32(0xFF000000)
if left > 0:
    canvas[:, :left] = black
    canvas[:, max(left + w, 0):] = black
if top > 0:
    canvas[:top, :] = black
    canvas[max(top + h, 0):, :] = black
dl, dt, dw, dh = left + 1, top + 1, w - 1, h - 1
if dw >= 1 and dh >= 1:
    ys = np.arange(dh)
    xs = np.arange(dw)
    sy = (2 * ys + 1) * bh // (2 * dh)
    sx = (2 * xs + 1) * bw // (2 * dw)
    patch = frame[sy][:, sx].astype(np.uint32)
    argb = black | (patch[:, :, 2] << 16) | (patch[:, :, 1] << 8) | patch[:, :, 0]
    y0, x0 = max(dt, 0), max(dl, 0)
    y1, x1 = min(dt + dh, H), min(dl + dw, W)
    if y0 < y1 and x0 < x1:
        canvas[y0:y1, x0:x1] = argb[y0 - dt : y1 - dt, x0 - dl : x1 - dl]
open(out, "wb").write(canvas.astype("<u4").tobytes())
