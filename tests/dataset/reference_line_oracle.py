#!/usr/bin/python3
"""Reference-line oracle: writes localizers and images with chosen positions,
orientations, sizes and spacings into OUTDIR and prints, for each pair,

  pair IMAGE LOCALIZER x1 y1 x2 y2     or     pair IMAGE LOCALIZER none

computed with numpy by another road: the edge points solve the plane
equation directly, localizer pixels are projections on its row and column
directions (not distances to its edge lines), and the clip is Liang-Barsky
on floats. Results may differ from the library by a pixel of rounding."""
import os
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

AXIAL = (1, 0, 0, 0, 1, 0)
CORONAL = (1, 0, 0, 0, 0, -1)
SAGITTAL = (0, 1, 0, 0, 0, -1)
c20, s20 = np.cos(np.radians(20)), np.sin(np.radians(20))
OBLIQUE = (1, 0, 0, 0, c20, s20)

# name, series, instance, rows, columns, spacing (row, column), position, orientation, localizer
IMAGES = [
    ("loc_cor", "1.3.1", 1, 256, 256, (1.0, 1.0), (-128, 0, 128), CORONAL, True),
    ("ax_m50", "1.3.2", 11, 256, 256, (0.8, 0.8), (-102.4, -102.4, -50), AXIAL, False),
    ("ax_0", "1.3.2", 12, 256, 256, (0.8, 0.8), (-102.4, -102.4, 0), AXIAL, False),
    ("ax_40", "1.3.2", 13, 256, 256, (0.8, 0.8), (-102.4, -102.4, 40.3), AXIAL, False),
    ("ax_200", "1.3.2", 14, 256, 256, (0.8, 0.8), (-102.4, -102.4, 200), AXIAL, False),
    ("obl", "1.3.3", 21, 200, 240, (0.9, 1.1), (-120, -80, 10), OBLIQUE, False),
    ("loc_sag", "1.3.4", 2, 100, 120, (1.5, 1.25), (5, -60, 70), SAGITTAL, True),
    ("ax_big", "1.3.5", 31, 512, 512, (0.8, 0.8), (-204.8, -204.8, 20), AXIAL, False),
    ("loc_ax", "1.3.6", 3, 128, 128, (2.0, 2.0), (-128, -128, 5), AXIAL, True),
]

PAIRS = [
    ("ax_m50", "loc_cor"), ("ax_0", "loc_cor"), ("ax_40", "loc_cor"), ("ax_200", "loc_cor"),
    ("obl", "loc_cor"), ("ax_big", "loc_sag"), ("ax_0", "loc_sag"), ("obl", "loc_sag"),
    ("ax_0", "loc_ax"), ("loc_sag", "loc_cor"),
]


def write(path, specifier):
    name, series, instance, rows, cols, spacing, pos, orient, localizer = specifier
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    ds.file_meta.MediaStorageSOPInstanceUID = "1.9.%d" % instance
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    ds.SOPInstanceUID = "1.9.%d" % instance
    ds.Modality = "CT"
    ds.ImageType = ["ORIGINAL", "PRIMARY", "LOCALIZER" if localizer else "AXIAL"]
    ds.SeriesInstanceUID = series
    ds.SeriesNumber = int(series.split(".")[-1])
    ds.InstanceNumber = instance
    ds.ImagePositionPatient = [repr(float(v)) for v in pos]
    ds.ImageOrientationPatient = ["%.9f" % v for v in orient]
    ds.PixelSpacing = [repr(float(v)) for v in spacing]
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    ds.PixelData = bytes(rows * cols)
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)


def geometry(specifier):
    _, _, _, rows, cols, spacing, pos, orient, _ = specifier
    o = np.array(orient, dtype=float)
    row_dir, col_dir = o[:3], o[3:]
    return dict(rows=rows, cols=cols, rsp=spacing[0], csp=spacing[1], pos=np.array(pos, float),
                row=row_dir, col=col_dir, normal=np.cross(row_dir, col_dir))


def corner(g, c, r):
    return g["pos"] + (c - 0.5) * g["csp"] * g["row"] + (r - 0.5) * g["rsp"] * g["col"]


def edges(g):
    c, r = g["cols"], g["rows"]
    return [(corner(g, 0, 0), corner(g, 0, r)), (corner(g, c, 0), corner(g, c, r)),
            (corner(g, 0, 0), corner(g, c, 0)), (corner(g, 0, r), corner(g, c, r))]


def liang_barsky(x1, y1, x2, y2, lo_x, lo_y, hi_x, hi_y):
    dx, dy = x2 - x1, y2 - y1
    t0, t1 = 0.0, 1.0
    for p, q in ((-dx, x1 - lo_x), (dx, hi_x - x1), (-dy, y1 - lo_y), (dy, hi_y - y1)):
        if p == 0:
            if q < 0:
                return None
            continue
        t = q / p
        if p < 0:
            t0 = max(t0, t)
        else:
            t1 = min(t1, t)
    if t0 > t1:
        return None
    return x1 + t0 * dx, y1 + t0 * dy, x1 + t1 * dx, y1 + t1 * dy


def line(image, loc):
    if np.linalg.norm(np.cross(image["normal"], loc["normal"])) < 1e-8:
        return None
    cut_image = loc["cols"] * loc["csp"] > image["rows"] * image["csp"]
    cut, other = (image, loc) if cut_image else (loc, image)
    points = []
    for a, b in edges(cut):
        den = other["normal"] @ (b - a)
        if abs(den) < 1e-8:
            continue
        t = other["normal"] @ (other["pos"] - a) / den
        if 0 <= t <= 1 and len(points) < 2:
            points.append(a + t * (b - a))
    if len(points) < 2:
        return None
    origin = corner(loc, 0, 0)
    xy = []
    for p in points:
        xy += [np.round((p - origin) @ loc["row"] / loc["csp"]), np.round((p - origin) @ loc["col"] / loc["rsp"])]
    clipped = liang_barsky(*xy, 2, 2, loc["cols"] - 2, loc["rows"] - 2)
    if clipped is None:
        return None
    return [int(np.round(v)) for v in clipped]


def main(outdir):
    specs = {s[0]: s for s in IMAGES}
    for s in IMAGES:
        write(os.path.join(outdir, s[0] + ".dcm"), s)
    for image, loc in PAIRS:
        result = line(geometry(specs[image]), geometry(specs[loc]))
        print("pair", image, loc, "none" if result is None else " ".join(map(str, result)))


if __name__ == "__main__":
    main(sys.argv[1])
