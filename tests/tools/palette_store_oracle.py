#!/usr/bin/python3
"""A palette-colour image for the store tests, and what a peer kept of it, through pydicom.

usage:
  palette_store_oracle.py make OUT         a 64 x 48 PALETTE COLOR image (8 bits, 256
                                           entries), RLE Lossless by DCMTK's dcmcrle
  palette_store_oracle.py compare A B      "same" when both show the same RGB pixels and
                                           B's header describes its pixel data, else why not
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.pixel_data_handlers.util import apply_color_lut
from pydicom.uid import ExplicitVRLittleEndian, generate_uid


def make(out):
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.SOPInstanceUID = generate_uid()
    ds.StudyInstanceUID, ds.SeriesInstanceUID = generate_uid(), generate_uid()
    ds.PatientID, ds.Modality = "PALETTE", "OT"
    ds.Rows, ds.Columns = 48, 64
    ds.SamplesPerPixel, ds.PixelRepresentation = 1, 0
    ds.PhotometricInterpretation = "PALETTE COLOR"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 8, 8, 7
    ys, xs = np.mgrid[0:48, 0:64]
    entries = np.arange(256)
    for colour, table in (("Red", entries * 257), ("Green", (255 - entries) * 257),
                          ("Blue", ((entries * 7) % 256) * 257)):
        setattr(ds, colour + "PaletteColorLookupTableDescriptor", [256, 0, 16])
        setattr(ds, colour + "PaletteColorLookupTableData", table.astype("<u2").tobytes())
    ds.PixelData = ((xs * 3 + ys) % 256).astype(np.uint8).tobytes()
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID = ds.SOPClassUID, ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    with tempfile.TemporaryDirectory() as tmp:
        native = os.path.join(tmp, "native.dcm")
        ds.save_as(native, write_like_original=False)
        subprocess.run(["dcmcrle", native, out], check=True)


def shown(ds):
    arr = ds.pixel_array
    if ds.PhotometricInterpretation == "PALETTE COLOR":
        arr = (apply_color_lut(arr, ds) >> 8).astype(np.uint8)
    return arr


def compare(a, b):
    first, second = pydicom.dcmread(a), pydicom.dcmread(b)
    expected = (int(second.Rows) * int(second.Columns) * int(second.SamplesPerPixel) *
                int(second.BitsAllocated) // 8)
    if not second.file_meta.TransferSyntaxUID.is_compressed and len(second.PixelData) not in (expected, expected + 1):
        return "%d pixel bytes where the header (%s, %d samples) describes %d" % (
            len(second.PixelData), second.PhotometricInterpretation, second.SamplesPerPixel, expected)
    if not np.array_equal(shown(first), shown(second)):
        return "other pixels"
    return "same"


def main(argv):
    if len(argv) == 3 and argv[1] == "make":
        make(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "compare":
        print(compare(argv[2], argv[3]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
