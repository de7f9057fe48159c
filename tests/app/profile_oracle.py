"""The density profile's rule walked over pydicom's pixels of CT_small with numpy.

Usage: profile_oracle.py X1 Y1 X2 Y2 ...   (several lines, four numbers each)
       profile_oracle.py rect LEFT TOP RIGHT BOTTOM
For each line prints "n v0 v1 ... v(n-1)": L = trunc(length), a step of (dx, dy) / L
after each sample, each sample the modality value trunc(p * slope + intercept) of the
pixel at (trunc(x + 0.5), trunc(y + 0.5)); the first n = L of the L + 1 samples.
For a rectangle prints its rows of modality values, 0 outside the image.
"""
import math
import sys

import numpy as np
import pydicom

ds = pydicom.dcmread("/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm")
pixels = np.trunc(ds.pixel_array.astype(np.float64) * float(ds.RescaleSlope) + float(ds.RescaleIntercept))
if sys.argv[1] == "rect":
    left, top, right, bottom = (int(v) for v in sys.argv[2:6])
    for r in range(top, bottom):
        print(" ".join(str(int(pixels[r, c])) if 0 <= r < pixels.shape[0] and 0 <= c < pixels.shape[1] else "0"
                       for c in range(left, right)))
    sys.exit(0)
a = [float(v) for v in sys.argv[1:]]
for j in range(0, len(a), 4):
    x1, y1, x2, y2 = a[j:j + 4]
    dx, dy = x2 - x1, y2 - y1
    n = math.trunc(math.sqrt(dx * dx + dy * dy))
    out = []
    x, y = x1, y1
    for _ in range(n):
        out.append(int(pixels[math.trunc(y + 0.5), math.trunc(x + 0.5)]))
        x += dx / n
        y += dy / n
    print(n, " ".join(map(str, out)))
