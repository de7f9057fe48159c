#!/usr/bin/python3
"""Frame oracle: pydicom's frames of an encapsulated file, one line each:
"frame i length crc32"."""
import sys
import zlib

import pydicom
from pydicom.encaps import generate_pixel_data_frame

ds = pydicom.dcmread(sys.argv[1])
for i, frame in enumerate(generate_pixel_data_frame(ds.PixelData, int(ds.get("NumberOfFrames", 1)))):
    print("frame", i, len(frame), zlib.crc32(frame))
