# Fusion fixtures and the blend oracle, by pydicom and numpy.
# usage: fusion_oracle.py OUTDIR PERCENT...
# Writes source.dcm (CT_small with a fixed window), dest.dcm (the source's pixels turned
# left to right, plus 37), other_size.dcm (MR_small, 64 x 64), colour.dcm (an RGB picture of
# the same size), mr_origin.dcm (MR_small turned left to right) and, for each percent P,
# blend_P.grey: the grey levels, row by row, of the float blend of both first frames
# (16-bit frames are shown as float modality values): v = P/100 * o + (100 - P)/100 * s
# as a single float, windowed in single floats (0 below, 255 above, else
# trunc(255 / width * (v - low))).
import os
import sys

import numpy as np
import pydicom

files = "/usr/lib/python3/dist-packages/pydicom/data/test_files/"
out = sys.argv[1]

source = pydicom.dcmread(files + "CT_small.dcm")
source.WindowCenter = "100"
source.WindowWidth = "1500"
source.save_as(os.path.join(out, "source.dcm"))

dest = pydicom.dcmread(os.path.join(out, "source.dcm"))
o = (source.pixel_array[:, ::-1].astype(np.int32) + 37).astype(np.int16)
dest.PixelData = o.tobytes()
dest.SOPInstanceUID = source.SOPInstanceUID + ".1"
dest.save_as(os.path.join(out, "dest.dcm"))


def modality(pixels):
    return (pixels.astype(np.float64) * float(source.RescaleSlope) + float(source.RescaleIntercept)).astype(np.float32)


s_m = modality(source.pixel_array)
o_m = modality(o)

pydicom.dcmread(files + "MR_small.dcm").save_as(os.path.join(out, "other_size.dcm"))

# mr_origin.dcm: MR_small turned left to right, an origin for MR_small and its compressed twins
mr = pydicom.dcmread(files + "MR_small.dcm")
mr.PixelData = np.ascontiguousarray(mr.pixel_array[:, ::-1]).tobytes()
mr.SOPInstanceUID = mr.SOPInstanceUID + ".3"
mr.save_as(os.path.join(out, "mr_origin.dcm"))

# colour.dcm: an RGB picture of the source's size, for mixed colour and grey blends
colour = pydicom.dcmread(os.path.join(out, "source.dcm"))
grey8 = (source.pixel_array.astype(np.int32) >> 4).clip(0, 255).astype(np.uint8)
rgb = np.stack([grey8, 255 - grey8, grey8[:, ::-1]], axis=-1)
colour.PhotometricInterpretation = "RGB"
colour.SamplesPerPixel = 3
colour.PlanarConfiguration = 0
colour.BitsAllocated = 8
colour.BitsStored = 8
colour.HighBit = 7
colour.PixelRepresentation = 0
for keyword in ("RescaleSlope", "RescaleIntercept", "WindowCenter", "WindowWidth", "PixelPaddingValue"):
    if keyword in colour:
        delattr(colour, keyword)
colour.PixelData = rgb.tobytes()
colour.SOPInstanceUID = source.SOPInstanceUID + ".2"
colour.save_as(os.path.join(out, "colour.dcm"))

half = np.float32(1500) / np.float32(2)
low = np.float32(100) - half
high = np.float32(100) + half
factor = np.float32(255) / (high - low)
for arg in sys.argv[2:]:
    p = int(arg)
    v = (p / 100 * o_m.astype(np.float64) + (100 - p) / 100 * s_m.astype(np.float64)).astype(np.float32)
    inside = np.trunc(factor * (v - low)).astype(np.int64)
    grey = np.where(v < low, 0, np.where(v > high, 255, inside)).astype(np.uint8)
    with open(os.path.join(out, "blend_%d.grey" % p), "wb") as f:
        f.write(grey.tobytes())
