#!/usr/bin/python3
# The pane's back buffer computed by numpy: the BMP stretched into a rectangle of a
# black pane with the resampler definitions of the raster layer, nearest or linear.
#   pane_oracle.py IN.bmp PANE_W PANE_H LEFT TOP WIDTH HEIGHT nearest|linear OUT.raw
# OUT.raw: PANE_W x PANE_H little-endian 0xAARRGGBB.
import struct
import sys

import numpy as np


def read_bmp(name):
    data = open(name, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    w, h = struct.unpack_from("<ii", data, 18)
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(abs(h)):
        start = offset + y * stride
        rows.append(np.frombuffer(data[start:start + w * 3], dtype=np.uint8).reshape(w, 3))
    img = np.stack(rows)
    if h > 0:
        img = img[::-1]
    return img[:, :, ::-1].astype(np.int64)  # R, G, B


def axis_nearest(sw, dw):
    return (((np.arange(dw) * 2 + 1) * sw) // (2 * dw)).astype(np.int64)


def axis_linear(sw, dw):
    u = (np.arange(dw) + 0.5) * sw / dw - 0.5
    u = np.clip(u, 0, sw - 1)
    i = np.floor(u).astype(np.int64)
    w = np.floor(256 * (u - i) + 0.5).astype(np.int64)
    move = w >= 256
    i[move] += 1
    w[move] = 0
    j = np.minimum(i + 1, sw - 1)
    return i, j, w


def main():
    src = read_bmp(sys.argv[1])
    pw, ph, left, top, dw, dh = (int(v) for v in sys.argv[2:8])
    kind = sys.argv[8]
    sh, sw = src.shape[:2]
    if kind == "nearest":
        ys, xs = axis_nearest(sh, dh), axis_nearest(sw, dw)
        pic = src[ys][:, xs]
    else:
        y0, y1, wy = axis_linear(sh, dh)
        x0, x1, wx = axis_linear(sw, dw)
        c00 = src[y0][:, x0]
        c10 = src[y0][:, x1]
        c01 = src[y1][:, x0]
        c11 = src[y1][:, x1]
        wx = wx[None, :, None]
        wy = wy[:, None, None]
        topv = c00 * (256 - wx) + c10 * wx
        bottom = c01 * (256 - wx) + c11 * wx
        pic = (topv * (256 - wy) + bottom * wy + 32768) >> 16
    pane = np.zeros((ph, pw, 3), dtype=np.int64)
    ya, yb = max(top, 0), min(top + dh, ph)
    xa, xb = max(left, 0), min(left + dw, pw)
    pane[ya:yb, xa:xb] = pic[ya - top:yb - top, xa - left:xb - left]
    argb = (0xFF << 24) | (pane[:, :, 0] << 16) | (pane[:, :, 1] << 8) | pane[:, :, 2]
    argb.astype("<u4").tofile(sys.argv[9])


main()
