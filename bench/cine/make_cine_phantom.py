#!/usr/bin/python3
"""Stacks the slices of make_series.py's series (sorted by Instance Number) into one
multi-frame file: the slices become its frames, in order.
usage: make_cine_phantom.py SERIESDIR OUT.dcm"""
import os
import sys

import numpy as np
import pydicom
from pydicom.uid import generate_uid

folder, out = sys.argv[1], sys.argv[2]
slices = [pydicom.dcmread(os.path.join(folder, n)) for n in os.listdir(folder)]
slices.sort(key=lambda d: int(d.InstanceNumber))
ds = slices[0]
ds.PixelData = np.stack([d.pixel_array for d in slices]).astype("<u2").tobytes()
ds.NumberOfFrames = len(slices)
ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
for tag in ("SliceLocation", "ImagePositionPatient"):
    if tag in ds:
        delattr(ds, tag)
ds.save_as(out)
