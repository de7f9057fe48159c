#!/usr/bin/python3
"""Runs tools/series/make_series.py in each of its forms and reads what it wrote with
pydicom and dcmdump: the transfer syntax, the sample type, the geometry, and the
localizer's plane crossing every slice (so that reference lines fall on it).

usage: check_series_maker.py MAKER
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import pydicom

CASES = [  # arguments, transfer syntax, pixel representation, numpy type
    ([], "1.2.840.10008.1.2.1", 0, np.uint16),
    (["--implicit"], "1.2.840.10008.1.2", 0, np.uint16),
    (["--signed"], "1.2.840.10008.1.2.1", 1, np.int16),
    (["--signed", "--implicit", "--localizer"], "1.2.840.10008.1.2", 1, np.int16),
]


def check(maker, extra, syntax, representation, dtype, folder):
    failures = []
    subprocess.run([sys.executable, maker, folder, "5", "24"] + extra, check=True)
    slices = [pydicom.dcmread(os.path.join(folder, "IM%04d.DCM" % (k + 1))) for k in range(5)]
    for k, ds in enumerate(slices):
        if ds.file_meta.TransferSyntaxUID != syntax or ds.PixelRepresentation != representation:
            failures.append("slice %d: %s, representation %d" % (k, ds.file_meta.TransferSyntaxUID, ds.PixelRepresentation))
        if ds.pixel_array.dtype != dtype or ds.pixel_array.shape != (24, 24):
            failures.append("slice %d: pixels %s %s" % (k, ds.pixel_array.dtype, ds.pixel_array.shape))
        hu = ds.pixel_array.astype(float) * float(ds.RescaleSlope) + float(ds.RescaleIntercept)
        if hu.min() > -900 or hu.max() < 0:
            failures.append("slice %d: CT numbers %g..%g" % (k, hu.min(), hu.max()))
    if len({ds.SeriesInstanceUID for ds in slices}) != 1 or [ds.InstanceNumber for ds in slices] != [1, 2, 3, 4, 5]:
        failures.append("not one series numbered 1..5")
    z = [float(ds.ImagePositionPatient[2]) for ds in slices]
    if z != sorted(z) or len(set(z)) != 5:
        failures.append("slice positions %r" % z)
    dump = subprocess.run(["dcmdump", os.path.join(folder, "IM0001.DCM")], capture_output=True, text=True)
    if dump.returncode != 0 or "PixelSpacing" not in dump.stdout:
        failures.append("dcmdump: %s" % dump.stderr.strip())
    if "--localizer" in extra:
        loc = pydicom.dcmread(os.path.join(folder, "LOC0001.DCM"))
        if loc.SeriesInstanceUID == slices[0].SeriesInstanceUID or loc.FrameOfReferenceUID != slices[0].FrameOfReferenceUID:
            failures.append("localizer: not its own series in the same frame of reference")
        origin = np.array([float(v) for v in loc.ImagePositionPatient])
        column_dir = np.array([float(v) for v in loc.ImageOrientationPatient[3:]])
        rows_mm = float(loc.PixelSpacing[0]) * (loc.Rows - 1)
        top, bottom = sorted([origin[2], origin[2] + column_dir[2] * rows_mm])
        if not all(top - 0.01 <= p <= bottom + 0.01 for p in z):
            failures.append("localizer spans z %g..%g, slices at %r" % (top, bottom, z))
    return failures


def main(maker):
    failures = []
    for extra, syntax, representation, dtype in CASES:
        with tempfile.TemporaryDirectory() as folder:
            failures += [" ".join(extra) + ": " + f for f in check(maker, extra, syntax, representation, dtype, folder)]
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
