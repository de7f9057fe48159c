#!/usr/bin/python3
"""Writes N copies of pydicom's MR_small, each with new SOP Instance UID.
usage: make_mr_copies.py OUTDIR N"""
import os
import sys

import pydicom
from pydicom.data import get_testdata_file
from pydicom.uid import generate_uid

out, n = sys.argv[1], int(sys.argv[2])
os.makedirs(out, exist_ok=True)
ds = pydicom.dcmread(get_testdata_file("MR_small.dcm"))
for i in range(n):
    uid = generate_uid()
    ds.SOPInstanceUID = uid
    ds.file_meta.MediaStorageSOPInstanceUID = uid
    ds.InstanceNumber = i + 1
    ds.save_as(os.path.join(out, "MR%05d.dcm" % i))
