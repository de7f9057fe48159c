#!/usr/bin/python3
# Writes the grid tests' files into OUTDIR: 8 x 8 16-bit CT slices
#   a0.dcm .. a5.dcm  series A (number 1), instance 1..6, slice location 10, 20, .. 60
#   b0.dcm .. b3.dcm  series B (number 2), instance 1..4, slice location 10, 20, .. 40
#   multi.dcm         series C (number 3), 3 frames
# Every slice's pixels are its own ramp, so panes showing different slices differ.
# Usage: make_grid_files.py OUTDIR
import os
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

out = sys.argv[1]
CT = "1.2.840.10008.5.1.4.1.1.2"


def write(name, series_uid, series_number, instance, location, frames=1):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT
    sop = "1.2.826.0.1.3680043.8.498.%d.%d" % (series_number, instance)
    meta.MediaStorageSOPInstanceUID = sop
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = CT
    ds.SOPInstanceUID = sop
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.8.498.1"
    ds.SeriesInstanceUID = series_uid
    ds.SeriesNumber = series_number
    ds.InstanceNumber = instance
    ds.SliceLocation = location
    ds.Modality = "CT"
    ds.PatientName = "Grid^Test"
    ds.Rows = 8
    ds.Columns = 8
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    ds.WindowCenter = 500
    ds.WindowWidth = 1000
    if frames > 1:
        ds.NumberOfFrames = frames
    pixels = (np.arange(frames * 64, dtype="<u2") * (instance + 3) * 7 + series_number * 100) % 1000
    ds.PixelData = pixels.astype("<u2").tobytes()
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(os.path.join(out, name), write_like_original=False)


for i in range(6):
    write("a%d.dcm" % i, "1.2.826.0.1.3680043.8.498.10", 1, i + 1, 10.0 * (i + 1))
for i in range(4):
    write("b%d.dcm" % i, "1.2.826.0.1.3680043.8.498.20", 2, i + 1, 10.0 * (i + 1))
write("multi.dcm", "1.2.826.0.1.3680043.8.498.30", 3, 1, 0.0, 3)
