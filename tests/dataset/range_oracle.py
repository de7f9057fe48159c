#!/usr/bin/env python3
# Value range of a raw frame file with numpy, as the decoder reports it:
# bytes and signed words as they are, unsigned words times the slope
# (truncated), float mode the truncated extremes of float32(v * slope + intercept).
# Usage: range_oracle.py FILE KIND SLOPE INTERCEPT; KIND u8, s16, u16, f16u or f16s.
import math
import sys

import numpy as np

path, kind, slope, intercept = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
raw = open(path, 'rb').read()
if kind == 'u8':
    v = np.frombuffer(raw, np.uint8)
    lo, hi = int(v.min()), int(v.max())
elif kind == 's16':
    v = np.frombuffer(raw, '<i2')
    lo, hi = int(v.min()), int(v.max())
elif kind == 'u16':
    v = np.frombuffer(raw, '<u2')
    lo, hi = math.trunc(int(v.min()) * slope), math.trunc(int(v.max()) * slope)
else:
    v = np.frombuffer(raw, '<u2' if kind == 'f16u' else '<i2').astype(np.float64)
    f = (v * slope + intercept).astype(np.float32)
    lo, hi = math.trunc(float(f.min())), math.trunc(float(f.max()))
print(lo, hi)
