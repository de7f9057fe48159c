#!/usr/bin/python3
"""Region statistics oracle: for each case "kind x0 y0 x1 y1" (kind rect or circle, corners in
image pixels in any order, possibly outside) prints "mean sd area count" of the modality
values of FILE (pydicom pixel_array x slope + intercept) over the pixels of the box from the
smaller to the larger corner, edges included, cut to the image; a circle keeps the pixels
whose centres lie in the circle drawn about the middle of the box's outer edges, with the
larger of its half width and half height as radius (it may reach past the box). Area in cm^2.
Usage: region_oracle.py FILE CASE..."""
import sys

import numpy as np
import pydicom

ds = pydicom.dcmread(sys.argv[1])
values = ds.pixel_array.astype(np.float64) * float(ds.get("RescaleSlope", 1)) + float(ds.get("RescaleIntercept", 0))
rows, cols = values.shape
spacing = [float(v) / 10 for v in ds.PixelSpacing]
rr, cc = np.mgrid[0:rows, 0:cols]
for case in sys.argv[2:]:
    kind, x0, y0, x1, y1 = case.split()
    x0, y0, x1, y1 = int(x0), int(y0), int(x1), int(y1)
    left, right, top, bottom = min(x0, x1), max(x0, x1), min(y0, y1), max(y0, y1)
    if kind == "circle":
        cx, cy = (left + right + 1) / 2, (top + bottom + 1) / 2
        r = max(right + 1 - left, bottom + 1 - top) / 2
        mask = (cc + 0.5 - cx) ** 2 + (rr + 0.5 - cy) ** 2 <= r * r
    else:
        mask = (cc >= left) & (cc <= right) & (rr >= top) & (rr <= bottom)
    v = values[mask]
    n = v.size
    mean = v.mean() if n else 0.0
    sd = v.std() if n else 0.0
    print("%.10f %.10f %.10f %d" % (mean, sd, n * spacing[0] * spacing[1], n))
