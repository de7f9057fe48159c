#!/usr/bin/python3
"""Writes into FOLDER files that can be read only in part, and prints one line per file:
its name, its SOP Instance UID, the frames that are whole in it (-1: nothing readable)
and, for native frames, a file with those frames' bytes (name.frames; "-" for none).
  cut_frames.dcm   4 frames of 16 x 16 8-bit pixels, cut inside the third
  cut_fragments.dcm  RLE, 3 frames in 3 fragments, cut inside the third fragment
  cut_sequence.dcm  cut inside a sequence of undefined length, before the pixel data
  odd_length.dcm   an element of VR US with length 3, before the pixel data
  nothing.dcm      a Part 10 file cut inside its meta group
Each holds its own series.
usage: make_incomplete_files.py FOLDER"""
import os
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, RLELossless, generate_uid

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)


def base(number, frames=1):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.PatientName = "INCOMPLETO^TESTE"
    ds.PatientID = "INC1"
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.8.498.77.1"
    ds.SeriesInstanceUID = generate_uid()
    ds.SeriesNumber = number
    ds.InstanceNumber = 1
    ds.Rows = ds.Columns = 16
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    return ds


def frames_of(count):
    return [(np.arange(256, dtype=np.uint8) * (k + 1)).reshape(16, 16).astype(np.uint8) for k in range(count)]


def save(ds, name):
    path = os.path.join(folder, name)
    ds.save_as(path, write_like_original=False)
    with open(path, "rb") as f:
        return path, f.read()


def cut(path, data, at):
    with open(path, "wb") as f:
        f.write(data[:at])


def report(name, uid, whole, frames):
    out = "-"
    if frames:
        out = os.path.join(folder, name + ".frames")
        with open(out, "wb") as f:
            f.write(b"".join(frames))
    print("%s %s %d %s" % (name, uid, whole, out))


# native frames: cut 100 bytes into the third frame
ds = base(1, 4)
pixels = frames_of(4)
ds.PixelData = b"".join(p.tobytes() for p in pixels)
path, data = save(ds, "cut_frames.dcm")
value_end = len(data)
cut(path, data, value_end - 2 * 256 + 100)
report("cut_frames.dcm", ds.SOPInstanceUID, 2, [p.tobytes() for p in pixels[:2]])

# RLE: three frames, each its own fragment; cut inside the third
ds = base(2, 3)
pixels = frames_of(3)
# each frame its own fragment
ds.compress(RLELossless, np.stack(pixels), encoding_plugin="pydicom")
fragments = [f for f in pydicom.encaps.generate_pixel_data_frame(ds.PixelData, 3)]
path, data = save(ds, "cut_fragments.dcm")
# the file ends with the delimiter (8) and the third fragment's bytes (padded even)
third = len(fragments[2]) + len(fragments[2]) % 2
cut(path, data, len(data) - 8 - third + 10)
report("cut_fragments.dcm", ds.SOPInstanceUID, 2, [])

# a sequence of undefined length cut inside its item, before the pixel data
ds = base(3)
item = Dataset()
item.CodeValue = "121311"
item.CodingSchemeDesignator = "DCM"
item.CodeMeaning = "Localizer"
ds.AnatomicRegionSequence = Sequence([item])
ds.PixelData = frames_of(1)[0].tobytes()
path, data = save(ds, "cut_sequence.dcm")
with open(path, "rb") as f:
    raw = f.read()
# pydicom writes the sequence with an undefined length: cut after the item's first element
at = raw.find(b"121311")
cut(path, raw, at + 4)
report("cut_sequence.dcm", ds.SOPInstanceUID, 0, [])

# an element of VR US with length 3 (not a multiple of 2) before the pixel data
ds = base(4)
ds.PixelData = frames_of(1)[0].tobytes()
path, data = save(ds, "odd_length.dcm")
with open(path, "rb") as f:
    raw = bytearray(f.read())
# (0028,0100) Bits Allocated, US, length 2 -> 3
tag = bytes([0x28, 0x00, 0x00, 0x01, ord("U"), ord("S"), 2, 0])
at = raw.find(tag)
raw[at + 6] = 3
with open(path, "wb") as f:
    f.write(raw)
report("odd_length.dcm", ds.SOPInstanceUID, 0, [])

# a Part 10 file cut inside its meta group
ds = base(5)
ds.PixelData = frames_of(1)[0].tobytes()
path, data = save(ds, "nothing.dcm")
cut(path, data, 128 + 4 + 40)
report("nothing.dcm", ds.SOPInstanceUID, -1, [])
