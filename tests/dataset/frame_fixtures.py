#!/usr/bin/python3
"""usage: frame_fixtures.py FOLDER | frame_fixtures.py --read NAME FILE
Writes multi-frame files with pydicom (and DCMTK's dcmcrle) and prints, for each,
one line per frame as pydicom reads it: NAME FRAME and the frame's samples in hex
(8-bit, one byte a sample), after a line NAME FRAMES COUNT.
- bits1-3x64x64: native 1-bit, three frames of 64 x 64 packed by pack_bits;
- bits1-3x5x7: native 1-bit, three frames of 5 x 7 (35 bits: frames cut inside a byte);
- rle-10-lying: 10 frames RLE-encoded by dcmcrle, Number of Frames then set to 1000000
  (the frames printed are those of the file before the lie).
--read prints the frames of FILE under NAME alike."""
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.pixel_data_handlers.numpy_handler import pack_bits
from pydicom.uid import ExplicitVRLittleEndian, generate_uid


def base(rows, columns, frames, bits):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7.2"
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = generate_uid()
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.Modality = "OT"
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.NumberOfFrames = frames
    ds.Rows, ds.Columns = rows, columns
    ds.BitsAllocated = bits
    ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = 0
    ds.is_little_endian, ds.is_implicit_VR = True, False
    return ds


def report(name, path):
    ds = pydicom.dcmread(path)
    pixels = ds.pixel_array.reshape(int(ds.NumberOfFrames), ds.Rows, ds.Columns)
    print(name, "FRAMES", len(pixels))
    for i, frame in enumerate(pixels):
        print(name, i, frame.astype(np.uint8).tobytes().hex())


def main(folder):
    if folder == "--read":
        report(sys.argv[2], sys.argv[3])
        return 0
    rng = np.random.default_rng(75)
    for rows, columns in ((64, 64), (5, 7)):
        name = "bits1-3x%dx%d" % (rows, columns)
        ds = base(rows, columns, 3, 1)
        ds.PixelData = pack_bits(rng.integers(0, 2, (3, rows, columns), dtype=np.uint8))
        path = os.path.join(folder, name)
        ds.save_as(path, write_like_original=False)
        report(name, path)

    ds = base(16, 16, 10, 8)
    ds.PixelData = rng.integers(0, 256, (10, 16, 16), dtype=np.uint8).tobytes()
    source = os.path.join(folder, "rle-source")
    ds.save_as(source, write_like_original=False)
    rle = os.path.join(folder, "rle-10")
    subprocess.run(["dcmcrle", source, rle], check=True)
    report("rle-10-lying", source)
    lying = pydicom.dcmread(rle)
    lying.NumberOfFrames = 1000000
    lying.save_as(os.path.join(folder, "rle-10-lying"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
