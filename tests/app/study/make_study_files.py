#!/usr/bin/python3
"""Writes the study window's test studies into OUTDIR, 64-column images of 2 mm pixels:

  ax_1..ax_5    study A (CT, ALPHA^ONE), series 1 "Axial": axial planes z = -20, -10, 0, 10, 20
                (64 x 64, origin (-64, -64, z)), Slice Location z, body part CHEST;
  cor_1..cor_4  study A, series 2 "Coronal": coronal planes y = -30, -10, 10, 30 (64 columns x
                48 rows, origin (-64, y, 40), rows towards -z), Slice Location y;
  par_1..par_3  study A, series 3 "Parallel": axial planes z = -15, 5, 25 (parallel to series 1);
  mr_1..mr_2    study B (MR, BRAVO^TWO), one series;
  ct2_1..ct2_2  study C (CT, "CHARLIE&SONS^THREE"), one series "Head & Neck";
  bare_1        study D without Series Instance UID and Modality.

Pixels are seeded random values 0 .. 4095 (rescale 1, -1024).
Usage: make_study_files.py OUTDIR"""
import os
import sys

import numpy as np
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
AXIAL = [1, 0, 0, 0, 1, 0]
CORONAL = [1, 0, 0, 0, 0, -1]
STUDIES = {
    "A": ("1.2.826.0.1.3680043.10.1.1", "CT", "ALPHA^ONE", "PA1", "20261201", "101500"),
    "B": ("1.2.826.0.1.3680043.10.1.2", "MR", "BRAVO^TWO", "PB2", "20261202", "111500"),
    "C": ("1.2.826.0.1.3680043.10.1.3", "CT", "CHARLIE&SONS^THREE", "PC3", "20261203", "121500"),
    "D": ("1.2.826.0.1.3680043.10.1.4", None, "DELTA^FOUR", "PD4", "20261204", "131500"),
}
# name, study, series number, series UID, description, body part, instance, rows, origin,
# orientation, slice location
FILES = []
for k, z in enumerate([-20, -10, 0, 10, 20]):
    FILES.append(("ax_%d" % (k + 1), "A", 1, "1.2.826.0.1.3680043.10.2.1", "Axial", "CHEST", k + 1, 64,
                  (-64, -64, z), AXIAL, z))
for k, y in enumerate([-30, -10, 10, 30]):
    FILES.append(("cor_%d" % (k + 1), "A", 2, "1.2.826.0.1.3680043.10.2.2", "Coronal", "CHEST", k + 1, 48,
                  (-64, y, 40), CORONAL, y))
for k, z in enumerate([-15, 5, 25]):
    FILES.append(("par_%d" % (k + 1), "A", 3, "1.2.826.0.1.3680043.10.2.3", "Parallel", "CHEST", k + 1, 64,
                  (-64, -64, z), AXIAL, z))
for k in range(2):
    FILES.append(("mr_%d" % (k + 1), "B", 1, "1.2.826.0.1.3680043.10.2.4", "T1", "HEAD", k + 1, 64,
                  (-64, -64, 10 * k), AXIAL, 10 * k))
for k in range(2):
    FILES.append(("ct2_%d" % (k + 1), "C", 1, "1.2.826.0.1.3680043.10.2.5", "Head & Neck", "NECK", k + 1, 64,
                  (-64, -64, 10 * k), AXIAL, 10 * k))
FILES.append(("bare_1", "D", 1, None, "Bare", "", 1, 64, (-64, -64, 0), AXIAL, 0))

for seed, (name, study, number, series, description, part, instance, rows, origin, orient, location) in \
        enumerate(FILES):
    study_uid, modality, patient, patient_id, date, time = STUDIES[study]
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.10.3.%d" % (seed + 1)
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(None, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    if modality:
        ds.Modality = modality
    ds.PatientName = patient
    ds.PatientID = patient_id
    ds.StudyInstanceUID = study_uid
    ds.StudyDate = date
    ds.StudyTime = time
    if series:
        ds.SeriesInstanceUID = series
    ds.SeriesNumber = number
    ds.SeriesDescription = description
    if part:
        ds.BodyPartExamined = part
    ds.InstanceNumber = instance
    ds.ImagePositionPatient = [float(v) for v in origin]
    ds.ImageOrientationPatient = orient
    ds.SliceLocation = location
    ds.PixelSpacing = [2.0, 2.0]
    ds.SliceThickness = 2.0
    ds.Rows = rows
    ds.Columns = 64
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = 16
    ds.BitsStored = 12
    ds.HighBit = 11
    ds.PixelRepresentation = 0
    ds.RescaleIntercept = -1024
    ds.RescaleSlope = 1
    ds.WindowCenter = 40
    ds.WindowWidth = 400
    ds.PixelData = np.random.default_rng(seed).integers(0, 4096, (rows, 64)).astype("<u2").tobytes()
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(os.path.join(out, name + ".dcm"), write_like_original=False)
