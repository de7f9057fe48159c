#!/usr/bin/python3
# Writes the key-flood tests' series into OUTDIR: COUNT 64 x 64 16-bit CT slices of one
# series, each slice its own pattern (a ramp shifted by the slice, a bright bar at a row
# of its own), window 600 / 1200:
#   rNNN.dcm  the slice, explicit VR little endian (NNN = 000 .. COUNT - 1)
#   jNNN.dcm  the same slice as dcmcjpeg +e1 writes it (JPEG lossless, selection value 1)
#   broken.dcm  slice BROKEN's JPEG file whose start of frame claims one column less
#               than the image has: the decoder refuses it
#   nostart.dcm  slice BROKEN's JPEG file whose stream does not begin with FF D8
# Usage: make_flood_files.py OUTDIR COUNT BROKEN
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

out, count, broken = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
CT = "1.2.840.10008.5.1.4.1.1.2"
SIDE = 64


def slice_pixels(k):
    y, x = np.mgrid[0:SIDE, 0:SIDE]
    pixels = (x * 20 + y * 7 + k * 37) % 2000 + 100
    pixels[(k * 3) % SIDE, :] = 1900
    return pixels.astype(np.uint16)


def write(k):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT
    sop = "1.2.826.0.1.3680043.8.498.77.%d" % (k + 1)
    meta.MediaStorageSOPInstanceUID = sop
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = CT
    ds.SOPInstanceUID = sop
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.8.498.77"
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.8.498.77.0"
    ds.SeriesNumber = 1
    ds.InstanceNumber = k + 1
    ds.Modality = "CT"
    ds.PatientName = "Flood^Test"
    ds.Rows = SIDE
    ds.Columns = SIDE
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = 16
    ds.BitsStored = 12
    ds.HighBit = 11
    ds.PixelRepresentation = 0
    ds.WindowCenter = 600
    ds.WindowWidth = 1200
    ds.PixelData = slice_pixels(k).tobytes()
    raw = os.path.join(out, "r%03d.dcm" % k)
    jpeg = os.path.join(out, "j%03d.dcm" % k)
    ds.save_as(raw, write_like_original=False)
    subprocess.run(["dcmcjpeg", "+e1", raw, jpeg], check=True)
    return jpeg


def break_width(jpeg, target):
    data = bytearray(open(jpeg, "rb").read())
    # the stream's start of frame (lossless, FFC3): marker, length, precision, lines, columns
    sof = data.index(b"\xff\xc3", data.index(b"\xe0\x7f\x10\x00"))
    data[sof + 7:sof + 9] = (SIDE - 1).to_bytes(2, "big")
    open(target, "wb").write(bytes(data))


def break_start(jpeg, target):
    data = bytearray(open(jpeg, "rb").read())
    soi = data.index(b"\xff\xd8", data.index(b"\xe0\x7f\x10\x00"))
    data[soi:soi + 2] = b"\0\0"
    open(target, "wb").write(bytes(data))


os.makedirs(out, exist_ok=True)
for k in range(count):
    made = write(k)
    if k == broken:
        break_width(made, os.path.join(out, "broken.dcm"))
        break_start(made, os.path.join(out, "nostart.dcm"))
