#!/usr/bin/python3
"""3D-cursor oracle: for a pixel (column, row) of SOURCE and a series of TARGET files, prints
"k column row": the target image whose plane lies nearest the pixel's patient point and that
point's column and row on it (orthogonal projection onto the plane, pixel units).
Geometry from pydicom: position + column * spacing[1] * row direction + row * spacing[0] *
column direction.
Usage: cursor_oracle.py SOURCE COLUMN ROW TARGET..."""
import sys

import numpy as np
import pydicom


def frame(path):
    ds = pydicom.dcmread(path)
    o = np.array([float(v) for v in ds.ImageOrientationPatient])
    return (np.array([float(v) for v in ds.ImagePositionPatient]), o[:3], o[3:],
            [float(v) for v in ds.PixelSpacing])


origin, rowdir, coldir, spacing = frame(sys.argv[1])
column, row = float(sys.argv[2]), float(sys.argv[3])
p = origin + column * spacing[1] * rowdir + row * spacing[0] * coldir
best = None
for k, path in enumerate(sys.argv[4:]):
    o, r, c, s = frame(path)
    normal = np.cross(r, c)
    d = abs(np.dot(p - o, normal))
    if best is None or d < best[0]:
        best = (d, k, np.dot(p - o, r) / s[1], np.dot(p - o, c) / s[0])
print("%d %.6f %.6f" % best[1:])
