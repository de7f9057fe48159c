#!/usr/bin/python3
# Writes the pane tests' files into OUTDIR from pydicom's CT_small:
#   ct512.dcm    CT_small's pixels scaled up 4 x to 512 x 512 (16-bit, CT)
#   cr2048.dcm   2048 x 40, 16-bit, CR, a ramp
#   mono8.dcm    64 x 48, 8-bit
#   sp_pixel.dcm, sp_imager.dcm, sp_nested.dcm, sp_none.dcm: 16 x 16 with spacing from
#                (0028,0030) 0.5\0.25, (0018,1164) 0.7\0.9, the nested (5200,9229) one
#                1.5\2.5, or none; window (0028,1050)/(0028,1051) 40/400 except sp_none
#   one.dcm      1 x 1
#   nopixels.dcm CT_small without its pixel data
# Usage: make_pane_files.py OUTDIR
import os
import sys

import numpy as np
import pydicom
from pydicom.data import get_testdata_file
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence

out = sys.argv[1]
base = pydicom.dcmread(get_testdata_file("CT_small.dcm"))


def save(ds, pixels, name, modality="CT", bits=16):
    ds = ds.copy()
    for tag in (0x00280030, 0x00181164, 0x52009229, 0x00281050, 0x00281051):
        if tag in ds:
            del ds[tag]
    ds.Modality = modality
    ds.Rows, ds.Columns = pixels.shape
    ds.BitsAllocated = bits
    ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 0 if bits == 8 or pixels.dtype == np.uint16 else 1
    ds.RescaleSlope = 1
    ds.RescaleIntercept = 0
    ds.PixelData = pixels.tobytes()
    ds.file_meta.TransferSyntaxUID = pydicom.uid.ExplicitVRLittleEndian
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    return ds


ct = np.kron(base.pixel_array.astype("<i2"), np.ones((4, 4), dtype="<i2"))
d = save(base, ct, "ct512")
d.WindowCenter = 1100
d.WindowWidth = 700
d.save_as(os.path.join(out, "ct512.dcm"))

ramp = (np.arange(2048, dtype=np.int32)[None, :] * 2 + np.arange(40, dtype=np.int32)[:, None] * 7).astype("<u2")
d = save(base, ramp, "cr2048", "CR")
d.WindowCenter = 2000
d.WindowWidth = 4000
d.save_as(os.path.join(out, "cr2048.dcm"))

m8 = (np.arange(64 * 48) % 251).astype(np.uint8).reshape(48, 64)
d = save(base, m8, "mono8", "MR", 8)
d.WindowCenter = 128
d.WindowWidth = 256
d.save_as(os.path.join(out, "mono8.dcm"))

small = (np.arange(256, dtype="<i2") * 3).reshape(16, 16)
for name in ("sp_pixel", "sp_imager", "sp_nested", "sp_none"):
    d = save(base, small, name)
    if name != "sp_none":
        d.WindowCenter = 40
        d.WindowWidth = 400
    if name == "sp_pixel":
        d.PixelSpacing = [0.5, 0.25]
    elif name == "sp_imager":
        d.ImagerPixelSpacing = [0.7, 0.9]
    elif name == "sp_nested":
        measures = Dataset()
        measures.PixelSpacing = [1.5, 2.5]
        group = Dataset()
        group.PixelMeasuresSequence = Sequence([measures])
        d.SharedFunctionalGroupsSequence = Sequence([group])
    d.save_as(os.path.join(out, name + ".dcm"))

d = save(base, np.array([[500]], dtype="<i2"), "one")
d.save_as(os.path.join(out, "one.dcm"))

# CT_small without its pixel data
d = base.copy()
del d.PixelData
d.save_as(os.path.join(out, "nopixels.dcm"))
