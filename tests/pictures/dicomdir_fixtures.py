#!/usr/bin/python3
"""Source files for the file-set and HTML export tests, made with pydicom.

Usage: dicomdir_fixtures.py KIND FOLDER

KIND "fileset" writes, one file per line of the table below, NN.dcm in list order:
two patients of one name with different IDs, one patient with two studies, a study
without a study date, two series of one study, a multi-frame image, 8-bit US,
16-bit CT and RGB. KIND "icons" writes a 512 x 256 CT and solid red, green and blue
RGB images. KIND "squares" writes white RGB images of
98 x 98, 49 x 49 and 98 x 49, sizes whose scale to 128 falls just short of a whole
number in floating point. KIND "oddbits" writes a 1-bit and a signed 8-bit image,
which JPEG baseline cannot hold. KIND "missing" writes a CT without Patient ID, Patient's Name, Study
and Series Instance UID. Prints the file names written.
"""
import sys

import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

ROOT = "1.2.826.0.1.3680043.10.543."
CT = "1.2.840.10008.5.1.4.1.1.2"
US = "1.2.840.10008.5.1.4.1.1.6.1"
US_MULTI = "1.2.840.10008.5.1.4.1.1.3.1"
SC = "1.2.840.10008.5.1.4.1.1.7"

# name, id, study, study date, series, series number, modality, kind, instance
FILESET = [
    ("DOE^JANE", "A1", "1", "20260101", "1.1", 1, "CT", "ct16", 1),
    ("DOE^JANE", "A1", "1", "20260101", "1.1", 1, "CT", "ct16", 2),
    ("DOE^JANE", "A1", "1", "20260101", "1.2", 2, "CT", "ct16", 1),
    ("DOE^JANE", "B2", "2", "20260202", "2.1", 1, "US", "us8", 1),
    ("ROE^RICHARD", "R1", "3", "", "3.1", 1, "OT", "rgb", 1),
    ("ROE^RICHARD", "R1", "4", "20260404", "4.1", 1, "US", "multi", 1),
]


def smooth(width, height, top):
    y, x = np.mgrid[0:height, 0:width]
    return ((x * 3 + y * 2) % (top + 1)).astype(np.float64)


def base(sop_class, uid):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = sop_class
    ds.file_meta.MediaStorageSOPInstanceUID = uid
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = uid
    return ds


def pixels(ds, kind, width, height):
    ds.Rows, ds.Columns = height, width
    ds.PixelRepresentation = 0
    if kind == "ct16":
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 12, 11
        ds.RescaleIntercept, ds.RescaleSlope = "-1024", "1"
        ds.WindowCenter, ds.WindowWidth = "1024", "2048"
        ds.PixelData = (smooth(width, height, 4095)).astype("<u2").tobytes()
    elif kind in ("us8", "multi"):
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 8, 8, 7
        y, x = np.mgrid[0:height, 0:width]
        frames = 3 if kind == "multi" else 1
        data = b""
        for f in range(frames):
            plane = 128 + 100 * np.sin(x / 9.0 + f) * np.cos(y / 7.0)
            data += np.clip(plane, 0, 255).astype(np.uint8).tobytes()
        if kind == "multi":
            ds.NumberOfFrames = frames
            ds.FrameIncrementPointer = (0x0018, 0x1063)
            ds.FrameTime = "40"
        ds.PixelData = data
    else:
        ds.SamplesPerPixel = 3
        ds.PhotometricInterpretation = "RGB"
        ds.PlanarConfiguration = 0
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 8, 8, 7
        y, x = np.mgrid[0:height, 0:width]
        rgb = np.stack([x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1),
                        np.full_like(x, 90)], axis=-1)
        ds.PixelData = rgb.astype(np.uint8).tobytes()


def solid(ds, colour, width, height):
    ds.Rows, ds.Columns = height, width
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = "RGB"
    ds.PlanarConfiguration = 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 8, 8, 7
    ds.PixelRepresentation = 0
    ds.PixelData = bytes(colour) * (width * height)


def patient_study(ds, name, pid, study, date, series, number, modality):
    ds.PatientName, ds.PatientID = name, pid
    ds.PatientBirthDate, ds.PatientSex = "19700101", "F"
    ds.StudyInstanceUID = ROOT + study
    ds.StudyID = "ST" + study
    if date:
        ds.StudyDate, ds.StudyTime = date, "080000"
    ds.SeriesDate, ds.SeriesTime = "20250505", "101010"
    ds.ContentDate, ds.ContentTime = "20250505", "101011"
    ds.AccessionNumber = "ACC" + study
    ds.ReferringPhysicianName = "HOUSE^G"
    ds.StudyDescription = "Study " + study
    ds.SeriesInstanceUID = ROOT + series
    ds.SeriesNumber = number
    ds.SeriesDescription = "Series " + series
    ds.Modality = modality


def write(folder, name, ds):
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(f"{folder}/{name}", write_like_original=False)
    print(name)


def fileset(folder):
    for i, (name, pid, study, date, series, number, modality, kind, instance) in enumerate(FILESET):
        sop = {"ct16": CT, "us8": US, "multi": US_MULTI, "rgb": SC}[kind]
        ds = base(sop, f"{ROOT}{series}.{instance}")
        patient_study(ds, name, pid, study, date, series, number, modality)
        ds.InstanceNumber = instance
        ds.ImageType = ["ORIGINAL", "PRIMARY", "AXIAL"] if kind == "ct16" else ["ORIGINAL", "PRIMARY"]
        if sop == SC:
            ds.ConversionType = "WSD"
        pixels(ds, kind, 64 if kind != "rgb" else 40, 48 if kind == "us8" else 32)
        write(folder, f"{i:02d}.dcm", ds)


def icons(folder):
    ds = base(CT, ROOT + "9.1")
    patient_study(ds, "ICON^WIDE", "I1", "9", "20260909", "9.1", 1, "CT")
    ds.InstanceNumber = 1
    pixels(ds, "ct16", 512, 256)
    write(folder, "wide.dcm", ds)
    for i, (label, colour) in enumerate((("red", (255, 0, 0)), ("green", (0, 255, 0)), ("blue", (0, 0, 255)))):
        ds = base(SC, f"{ROOT}9.2.{i + 1}")
        patient_study(ds, "ICON^SOLID", "I2", "9", "20260909", "9.2", 2, "OT")
        ds.InstanceNumber = i + 1
        solid(ds, colour, 16, 16)
        write(folder, f"{label}.dcm", ds)


def squares(folder):
    for i, (width, height) in enumerate(((98, 98), (49, 49), (98, 49))):
        ds = base(SC, f"{ROOT}9.3.{i + 1}")
        patient_study(ds, "ICON^SQUARE", "I3", "9", "20260909", "9.3", 3, "OT")
        ds.InstanceNumber = i + 1
        solid(ds, (255, 255, 255), width, height)
        write(folder, f"white{width}x{height}.dcm", ds)


def oddbits(folder):
    for i, (label, bits, signed, data) in enumerate((
            ("bits1", 1, 0, bytes([0xA5, 0x0F]) * 16),
            ("signed8", 8, 1, (np.arange(256) - 128).astype(np.int8).tobytes()))):
        ds = base(SC, f"{ROOT}9.4.{i + 1}")
        patient_study(ds, "ODD^BITS", "I4", "9", "20260909", "9.4", 4, "OT")
        ds.InstanceNumber = i + 1
        ds.Rows, ds.Columns = 16, 16
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = bits, bits, bits - 1
        ds.PixelRepresentation = signed
        ds.PixelData = data
        write(folder, f"{label}.dcm", ds)


def missing(folder):
    ds = base(CT, ROOT + "8.1")
    ds.Modality = "CT"
    ds.InstanceNumber = 1
    pixels(ds, "ct16", 16, 16)
    write(folder, "missing.dcm", ds)


if __name__ == "__main__":
    {"fileset": fileset, "icons": icons, "squares": squares, "oddbits": oddbits, "missing": missing}[sys.argv[1]](sys.argv[2])
