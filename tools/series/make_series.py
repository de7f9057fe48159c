#!/usr/bin/python3
"""Writes a synthetic CT series (an ellipsoid phantom with a shell of bone and a small
lesion) as Part 10 files IM0001.DCM, IM0002.DCM, ...

usage: make_series.py OUTDIR [SLICES [SIZE]] [--signed] [--implicit] [--localizer]
                      [--series-number N] [--seed N]

Axial slices of SIZE x SIZE, evenly spaced over a 500 x 500 x 300 mm volume, with
Image Position, Image Orientation, Slice Location, Pixel Spacing and Slice Thickness,
so that reference lines fall on a localizer. --signed stores Hounsfield units as
signed 16-bit samples (Pixel Representation 1, intercept 0); the default stores
unsigned 12-bit samples with intercept -1024. --implicit writes implicit VR little
endian, the default explicit VR little endian. --localizer adds LOC0001.DCM, a coronal
image through the middle of the volume in the same study and frame of reference, in a
series of its own. --seed makes the UIDs and the noise repeatable.
"""
import argparse
import os
import sys

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid

CT_IMAGE = "1.2.840.10008.5.1.4.1.1.2"
FIELD_MM = 500.0
DEPTH_MM = 300.0


def phantom(x, y, z, rng):
    """Hounsfield units of the phantom at normalised coordinates (each -1..1)."""
    img = np.full(x.shape, -1000.0)
    outer = (x / 0.9) ** 2 + (y / 0.7) ** 2 + (z / 1.1) ** 2 < 1
    inner = (x / 0.8) ** 2 + (y / 0.6) ** 2 + (z / 1.0) ** 2 < 1
    img[outer] = 40
    img[outer & ~inner] = 700
    lesion = ((x - 0.3) / 0.1) ** 2 + ((y + 0.1) / 0.1) ** 2 + ((z - 0.2) / 0.15) ** 2 < 1
    img[lesion] = 120
    return img + rng.normal(0, 10, img.shape)


def samples(hu, signed):
    if signed:
        return np.clip(hu, -32768, 32767).astype(np.int16)
    return np.clip(hu + 1024, 0, 4095).astype(np.uint16)


def ds_number(value):
    # Decimal strings hold at most 16 characters.
    return float("%.6f" % value)


def uid(seed, *parts):
    if seed is None:
        return generate_uid()
    return generate_uid(entropy_srcs=[str(seed)] + [str(p) for p in parts])


def new_file(args, sop_uid):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT_IMAGE
    meta.MediaStorageSOPInstanceUID = sop_uid
    meta.TransferSyntaxUID = ImplicitVRLittleEndian if args.implicit else ExplicitVRLittleEndian
    ds = FileDataset(None, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = CT_IMAGE
    ds.SOPInstanceUID = sop_uid
    ds.Modality = "CT"
    ds.PatientName = "PHANTOM^SYNTHETIC"
    ds.PatientID = "PH0001"
    ds.StudyDate = "20261221"
    ds.StudyTime = "101500"
    ds.StudyDescription = "Synthetic phantom"
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = 16
    if args.signed:
        ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 15, 1
        ds.RescaleIntercept = 0
    else:
        ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 12, 11, 0
        ds.RescaleIntercept = -1024
    ds.RescaleSlope = 1
    ds.WindowCenter = 40
    ds.WindowWidth = 400
    return ds


def save(ds, args, path):
    ds.is_little_endian = True
    ds.is_implicit_VR = args.implicit
    ds.save_as(path, write_like_original=False)


def main(argv):
    parser = argparse.ArgumentParser(description="Writes a synthetic CT series as Part 10 files.")
    parser.add_argument("out")
    parser.add_argument("slices", nargs="?", type=int, default=100)
    parser.add_argument("size", nargs="?", type=int, default=512)
    parser.add_argument("--signed", action="store_true")
    parser.add_argument("--implicit", action="store_true")
    parser.add_argument("--localizer", action="store_true")
    parser.add_argument("--series-number", type=int, default=1)
    parser.add_argument("--seed", type=int)
    args = parser.parse_args(argv[1:])
    if args.slices < 1 or args.size < 2:
        parser.error("SLICES must be at least 1 and SIZE at least 2")

    os.makedirs(args.out, exist_ok=True)
    study = uid(args.seed, "study")
    series = uid(args.seed, "series")
    frame_of_reference = uid(args.seed, "frame")
    n, size = args.slices, args.size
    spacing = FIELD_MM / size
    y, x = np.mgrid[-1:1:size * 1j, -1:1:size * 1j]

    for k in range(n):
        z = -1 + 2 * k / max(n - 1, 1)
        rng = np.random.default_rng(k if args.seed is None else [args.seed, k])
        hu = phantom(x, y, np.full(x.shape, z), rng)
        ds = new_file(args, uid(args.seed, "slice", k))
        ds.StudyInstanceUID = study
        ds.SeriesInstanceUID = series
        ds.FrameOfReferenceUID = frame_of_reference
        ds.SeriesNumber = args.series_number
        ds.InstanceNumber = k + 1
        ds.ImagePositionPatient = [-FIELD_MM / 2, -FIELD_MM / 2, ds_number(-DEPTH_MM / 2 + DEPTH_MM * k / max(n - 1, 1))]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.SliceLocation = ds.ImagePositionPatient[2]
        ds.SliceThickness = ds_number(DEPTH_MM / max(n - 1, 1))
        ds.PixelSpacing = [ds_number(spacing), ds_number(spacing)]
        ds.Rows = ds.Columns = size
        ds.PixelData = samples(hu, args.signed).tobytes()
        save(ds, args, os.path.join(args.out, "IM%04d.DCM" % (k + 1)))

    if args.localizer:
        # Coronal plane y = 0: rows run from the top of the volume (z = +1) down, columns along x.
        rows = max(2, int(round(size * DEPTH_MM / FIELD_MM)))
        zz, xx = np.mgrid[1:-1:rows * 1j, -1:1:size * 1j]
        rng = np.random.default_rng(10 ** 6 if args.seed is None else [args.seed, 10 ** 6])
        hu = phantom(xx, np.zeros(xx.shape), zz, rng)
        ds = new_file(args, uid(args.seed, "localizer"))
        ds.StudyInstanceUID = study
        ds.SeriesInstanceUID = uid(args.seed, "localizer series")
        ds.FrameOfReferenceUID = frame_of_reference
        ds.SeriesNumber = args.series_number + 1
        ds.InstanceNumber = 1
        ds.ImageType = ["ORIGINAL", "PRIMARY", "LOCALIZER"]
        ds.ImagePositionPatient = [-FIELD_MM / 2, 0.0, DEPTH_MM / 2]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 0, -1]
        ds.PixelSpacing = [ds_number(DEPTH_MM / max(rows - 1, 1)), ds_number(spacing)]
        ds.Rows, ds.Columns = rows, size
        ds.PixelData = samples(hu, args.signed).tobytes()
        save(ds, args, os.path.join(args.out, "LOC0001.DCM"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
