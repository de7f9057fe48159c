#!/usr/bin/python3
# Oracle of the histogram box's counts: reads a 24-bit BMP with PIL and prints, per level
# 0..255, the numpy counts of red, green, blue and grey = (21 R + 71 G + 7 B) // 100.
# Usage: histogram_oracle.py picture.bmp
import sys

import numpy as np
from PIL import Image

rgb = np.asarray(Image.open(sys.argv[1]).convert("RGB"), dtype=np.int64).reshape(-1, 3)
r, g, b = rgb[:, 0], rgb[:, 1], rgb[:, 2]
gray = (21 * r + 71 * g + 7 * b) // 100
counts = [np.bincount(v, minlength=256) for v in (r, g, b, gray)]
for level in range(256):
    print(*(int(c[level]) for c in counts))
