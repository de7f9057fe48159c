#!/usr/bin/python3
# Oracle of the magnifier's picture: reads the pane's image bitmap (raw little-endian
# 0xAARRGGBB, BW x BH) and writes what the magnifier shows for a pointer at (X, Y): the
# bitmap point Round((X - left) / scale), a source patch of Round(size / (2 scale)) pixels
# (at least 1, at most the bitmap) centred there and moved inside the bitmap whole,
# resized by numpy to the D x D buffer (nearest, source index floor((i + 0.5) * s / d)).
# Usage: magnifier_oracle.py bitmap.raw BW BH X Y left top scale size D out.raw
import sys

import numpy as np

path = sys.argv[1]
bw, bh, x, y = map(int, sys.argv[2:6])
left, top, scale = map(float, sys.argv[6:9])
size, d = int(sys.argv[9]), int(sys.argv[10])
out = sys.argv[11]
bitmap = np.fromfile(path, "<u4").reshape(bh, bw)
bx, by = round((x - left) / scale), round((y - top) / scale)  # half to even
assert 0 < bx < bw and 0 < by < bh
s = round(size / (scale * 2))
sw, sh = min(max(s, 1), bw), min(max(s, 1), bh)
x0 = min(max(bx - sw // 2, 0), bw - sw)
y0 = min(max(by - sh // 2, 0), bh - sh)
patch = bitmap[y0 : y0 + sh, x0 : x0 + sw]
i = np.arange(d)
rows = (2 * i + 1) * sh // (2 * d)
cols = (2 * i + 1) * sw // (2 * d)
patch[rows][:, cols].astype("<u4").tofile(out)
