#!/usr/bin/python3
# Writes the thumbnail strip's two-series list, made from pydicom's MR_small (64 x 64):
#   a1..a3: series 1 "Axial A", body part HEAD, 64 columns x 40 rows (a crop), Instance
#           Numbers 5, 6, 7, window 600/1200 in the file;
#   b1..b2: series 2 "Coronal B", no body part, 32 columns x 64 rows, Instance Numbers 1, 2,
#           no window in the file.
# Each picture is the source plus its index * 50, so every one differs.
# Usage: make_strip_files.py OUTDIR
import os
import sys

import numpy as np
import pydicom
from pydicom.data import get_testdata_file
from pydicom.uid import generate_uid

out = sys.argv[1]
base = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
pixels = base.pixel_array.astype(np.int16)
study = generate_uid()
series = {1: generate_uid(), 2: generate_uid()}
cases = [
    ("a1", 1, 5, pixels[10:50, :]),
    ("a2", 1, 6, pixels[12:52, :]),
    ("a3", 1, 7, pixels[14:54, :]),
    ("b1", 2, 1, pixels[:, 16:48]),
    ("b2", 2, 2, pixels[:, 20:52]),
]
for k, (name, number, instance, image) in enumerate(cases):
    ds = base.copy()
    image = np.ascontiguousarray(image + np.int16(50 * k))
    ds.Rows, ds.Columns = image.shape
    ds.PixelData = image.astype("<i2").tobytes()
    ds.StudyInstanceUID = study
    ds.SeriesInstanceUID = series[number]
    ds.SeriesNumber = number
    ds.InstanceNumber = instance
    ds.SOPInstanceUID = generate_uid()
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    if number == 1:
        ds.SeriesDescription = "Axial A"
        ds.BodyPartExamined = "HEAD"
        ds.WindowCenter = 600
        ds.WindowWidth = 1200
    else:
        ds.SeriesDescription = "Coronal B"
        for tag in ("BodyPartExamined", "WindowCenter", "WindowWidth"):
            if tag in ds:
                delattr(ds, tag)
    ds.save_as(os.path.join(out, name + ".dcm"))
