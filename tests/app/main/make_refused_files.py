#!/usr/bin/python3
"""Writes into FOLDER files that the reader refuses, one of each kind:
  text.dcm        plain text
  unknown_ts.dcm  a Part 10 file whose transfer syntax UID names no transfer syntax
  truncated.dcm   pydicom's CT_small cut inside its pixel data
usage: make_refused_files.py FOLDER"""
import os
import sys

import pydicom
from pydicom.dataset import Dataset, FileMetaDataset

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "text.dcm"), "w") as f:
    f.write("this is not a DICOM file\n")

ds = Dataset()
ds.file_meta = FileMetaDataset()
ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
ds.file_meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.8.498.9.1"
ds.file_meta.TransferSyntaxUID = "1.2.826.0.1.3680043.8.498.9.99"
ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
ds.Modality = "OT"
ds.is_little_endian = True
ds.is_implicit_VR = False
ds.save_as(os.path.join(folder, "unknown_ts.dcm"), write_like_original=False)

source = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files", "CT_small.dcm")
with open(source, "rb") as f:
    data = f.read()
with open(os.path.join(folder, "truncated.dcm"), "wb") as f:
    f.write(data[: len(data) - 4000])
