#!/usr/bin/python3
"""Fills a program folder for the start-up scan: a small CT series written here, copies
of pydicom's sample files (one in upper case, one in a sub-folder, one without the
extension), a presentation state of one of them made by dcmpsmk and a .dcm file that
is not DICOM.
usage: make_program_folder.py FOLDER SLICES SIZE"""
import os, shutil, subprocess, sys
import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

folder, slices, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
files = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
series_dir = os.path.join(folder, "serie")
os.makedirs(series_dir, exist_ok=True)
study, series = generate_uid(), generate_uid()
rng = np.random.default_rng(5)
# written out of order, so the loader's order is not the table's
for k in rng.permutation(slices):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(None, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "CT"; ds.PatientName = "PHANTOM^MAIN"; ds.PatientID = "PH0027"
    ds.StudyInstanceUID = study; ds.SeriesInstanceUID = series; ds.SeriesNumber = 3
    ds.InstanceNumber = int(k) + 1; ds.AcquisitionNumber = 1
    ds.StudyDate = "20261221"; ds.StudyTime = "101500"
    ds.Rows = ds.Columns = size; ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = 16; ds.BitsStored = 12; ds.HighBit = 11; ds.PixelRepresentation = 0
    ds.PixelData = (rng.integers(0, 4096, (size, size)).astype(np.uint16)).tobytes()
    ds.is_little_endian = True; ds.is_implicit_VR = False
    ds.save_as(os.path.join(series_dir, "IM%04d.dcm" % (int(k) + 1)), write_like_original=False)

shutil.copy(os.path.join(files, "CT_small.dcm"), os.path.join(folder, "ct_small.dcm"))
shutil.copy(os.path.join(files, "MR_small.dcm"), os.path.join(folder, "MR_SMALL.DCM"))
os.makedirs(os.path.join(folder, "a", "b"), exist_ok=True)
shutil.copy(os.path.join(files, "SC_rgb_rle_2frame.dcm"), os.path.join(folder, "a", "b", "rgb.Dcm"))
# DICOM, but not named .dcm: never opened
shutil.copy(os.path.join(files, "JPEG2000.dcm"), os.path.join(folder, "a", "jpeg2000.img"))
subprocess.run(["dcmpsmk", os.path.join(files, "CT_small.dcm"), os.path.join(folder, "a", "state.dcm")],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
with open(os.path.join(folder, "notdicom.dcm"), "w") as f:
    f.write("this is not a DICOM file\n")
