#!/usr/bin/python3
# Writes a 10-frame MR image made from pydicom's MR_small: frame k is the picture shifted
# k * 6 columns to the right (wrapping) with k * 90 added, so every frame differs.
# Usage: make_cine_file.py OUT.dcm
import sys

import numpy as np
import pydicom
from pydicom.data import get_testdata_file

ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
base = ds.pixel_array.astype(np.int16)
frames = np.stack([np.roll(base, 6 * k, axis=1) + np.int16(90 * k) for k in range(10)])
ds.NumberOfFrames = 10
ds.InstanceNumber = 7
ds.PixelData = frames.astype("<i2").tobytes()
ds.save_as(sys.argv[1])
