"""Pixel-probe fixtures and expected answers, written into OUTDIR (argument 1).

The files are pydicom's CT_small and MR_small and edits of them (padding, 8-bit,
signed 32-bit beyond the range of a single float, RGB in planar configurations 0
and 1). cases.txt holds one case per line, values
computed with numpy from pydicom's pixel_array:

  value   FILE MODE COLUMN ROW VALUE TEXT
  profile FILE MODE X1 Y1 X2 Y2 L V0 .. VL
  stats   FILE MODE LEFT TOP RIGHT BOTTOM FLIPH FLIPV COUNT MEAN STDDEV AREA
  window  FILE MODE LEFT TOP RIGHT BOTTOM FLIPH FLIPV CENTRE WIDTH

MODE is f (float mode) or i (16-bit samples kept); 32-bit samples stay integers in
float mode. Rectangles reaching out of the
image count only their pixels on it; lines are cut to it; pixels outside read 0."""
import copy
import math
import os
import sys

import numpy as np
import pydicom
from pydicom.uid import ExplicitVRLittleEndian

FILES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
out_dir = sys.argv[1]
rng = np.random.default_rng(128)
lines = []


def save(name, ds):
    ds.save_as(os.path.join(out_dir, name), write_like_original=False)


ct = pydicom.dcmread(os.path.join(FILES, "CT_small.dcm"))
mr = pydicom.dcmread(os.path.join(FILES, "MR_small.dcm"))
save("ct.dcm", ct)
save("mr.dcm", mr)

# Unsigned 16-bit with a padding value inside the data's range and pixels above it.
d = copy.deepcopy(mr)
a = mr.pixel_array.astype(np.int32)
a = np.clip(a, 0, 65535).astype(np.uint16)
a[0:4, 0:4] = 600
d.PixelRepresentation = 0
d.add_new(0x00280120, "US", 600)
d.PixelData = a.tobytes()
save("mr_pad.dcm", d)

# Unsigned with a padding range 10 .. 20 (value 20, limit 10).
d = copy.deepcopy(mr)
b = a.copy()
b[10:14, 10:14] = np.arange(16).reshape(4, 4) + 8
d.PixelRepresentation = 0
d.add_new(0x00280120, "US", 20)
d.add_new(0x00280121, "US", 10)
d.PixelData = b.tobytes()
save("mr_pad_range.dcm", d)

# 8-bit with slope 0.5 and intercept -100: truncation toward zero.
d = copy.deepcopy(ct)
c8 = (np.clip(ct.pixel_array.astype(np.int32), 0, 4095) // 16).astype(np.uint8)
d.BitsAllocated, d.BitsStored, d.HighBit, d.PixelRepresentation = 8, 8, 7, 0
del d.PixelPaddingValue
d.RescaleSlope, d.RescaleIntercept = "0.5", "-100"
d.PixelData = c8.tobytes()
save("ct8.dcm", d)

# Signed 32-bit with slope 0.5 and intercept -1000; values far beyond 2^24 keep
# their low bits (odd values).
d = copy.deepcopy(ct)
c32 = ct.pixel_array.astype(np.int32) * 40001 - 3
d.BitsAllocated, d.BitsStored, d.HighBit, d.PixelRepresentation = 32, 32, 31, 1
del d.PixelPaddingValue
d.RescaleSlope, d.RescaleIntercept = "0.5", "-1000"
d.PixelData = c32.astype("<i4").tobytes()
save("ct32.dcm", d)

# RGB, native, planar configurations 0 and 1.
rle = pydicom.dcmread(os.path.join(FILES, "SC_rgb_rle.dcm"))
rgb = rle.pixel_array.copy()
for planar in (0, 1):
    d = copy.deepcopy(rle)
    d.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    d.is_little_endian, d.is_implicit_VR = True, False
    d.PlanarConfiguration = planar
    d.PixelData = (rgb if planar == 0 else np.moveaxis(rgb, 2, 0)).tobytes()
    save("rgb%d.dcm" % planar, d)


def model(ds):
    slope = float(getattr(ds, "RescaleSlope", 1) or 1)
    intercept = float(getattr(ds, "RescaleIntercept", 0))
    pad = int(getattr(ds, "PixelPaddingValue", 0))
    limit = getattr(ds, "PixelPaddingRangeLimit", None)
    return slope, intercept, pad, limit


def values(ds, mode):
    """The per-pixel values the probes report, as int64."""
    p = ds.pixel_array.astype(np.float64)
    slope, intercept, pad, limit = model(ds)
    if mode == "f" and 8 < ds.BitsAllocated <= 16:
        # float mode holds the modality values as singles
        return np.trunc((p * slope + intercept).astype(np.float32).astype(np.float64)).astype(np.int64), \
            (p * slope + intercept).astype(np.float32)
    modality = np.trunc(p * slope + intercept).astype(np.int64)
    if ds.BitsAllocated > 8 and pad != 0:
        lo, hi = (pad, pad) if limit is None else (min(pad, int(limit)), max(pad, int(limit)))
        padded = (p >= lo) & (p <= hi)
        modality = np.where(padded, np.trunc((pad - p) * slope + intercept).astype(np.int64), modality)
    return modality, None


def fmt(v):
    return repr(float(v))


def mono_cases(name, modes):
    ds = pydicom.dcmread(os.path.join(out_dir, name))
    rows, cols = ds.Rows, ds.Columns
    spacing = [float(x) / 10 for x in ds.PixelSpacing]
    slope, intercept, _, _ = model(ds)
    points = [(0, 0), (cols - 1, rows - 1), (1, 2), (2, 1), (-1, 0), (0, -1), (cols, 0), (0, rows)]
    points += [(int(x), int(y)) for x, y in rng.integers(0, [cols, rows], size=(12, 2))]
    if name.startswith("mr_pad"):
        points += [(1, 1), (11, 12), (13, 10)]
    for mode in modes:
        v, floats = values(ds, mode)
        for x, y in points:
            inside = 0 <= x < cols and 0 <= y < rows
            value = int(v[y, x]) if inside else 0
            if not inside:
                text = "0"
            elif floats is not None:
                text = "%.2f" % floats[y, x]
            else:
                text = str(value)
            lines.append("value %s %s %d %d %d %s" % (name, mode, x, y, value, text))
        ends = [(0, 0, 3, 4), (0, 0, 0.3, 0.2), (5.5, 7.25, 40.2, 3.75), (cols - 1, 0, 0, rows - 1)]
        ends += [tuple(float(t) for t in rng.uniform(0, cols - 1, 4)) for _ in range(4)]
        for x1, y1, x2, y2 in ends:
            dx, dy = x2 - x1, y2 - y1
            length = int(math.trunc(math.sqrt(dx * dx + dy * dy)))
            out = []
            if length > 0:
                x, y = x1, y1
                for _ in range(length + 1):
                    c, r = int(math.trunc(x + 0.5)), int(math.trunc(y + 0.5))
                    out.append(int(v[r, c]) if 0 <= c < cols and 0 <= r < rows else 0)
                    x += dx / length
                    y += dy / length
            lines.append("profile %s %s %r %r %r %r %d %s" % (name, mode, x1, y1, x2, y2, length,
                                                             " ".join(map(str, out))))
        # Lines reaching out of the image, cut to it: read straight from the array.
        row = 5
        lines.append("profile %s %s -10.0 %d.0 20.0 %d.0 20 %s" % (name, mode, row, row,
                                                                    " ".join(str(int(t)) for t in v[row, 0:21])))
        lines.append("profile %s %s 3.0 -7.0 3.0 %d.0 %d %s" % (name, mode, rows + 30, rows - 1,
                                                                  " ".join(str(int(t)) for t in v[:, 3])))
        lines.append("profile %s %s -50.0 -50.0 -10.0 -3.0 0" % (name, mode))
        rects = [(0, 0, cols - 1, rows - 1), (10, 20, 49, 49), (49, 49, 10, 20), (3, 3, 3, 3),
                 (-20, -5, 7, 9), (cols - 3, rows - 4, cols + 100, rows + 100), (-9, -9, -1, -1)]
        rects += [tuple(int(t) for t in rng.integers(0, cols, 4)) for _ in range(4)]
        for left, top, right, bottom in rects:
            for fh, fv in ((0, 0), (1, 0), (0, 1), (1, 1)):
                l, r = sorted((left, right))
                t, b = sorted((top, bottom))
                l, r, t, b = max(l, 0), min(r, cols - 1), max(t, 0), min(b, rows - 1)
                if l > r or t > b:
                    lines.append("stats %s %s %d %d %d %d %d %d 0 0 0 0" % (name, mode, left, top, right, bottom,
                                                                           fh, fv))
                    continue
                view = v
                if fh:
                    view = view[:, ::-1]
                if fv:
                    view = view[::-1, :]
                block = view[t:b + 1, l:r + 1]
                n = block.size
                lines.append("stats %s %s %d %d %d %d %d %d %d %s %s %s" % (
                    name, mode, left, top, right, bottom, fh, fv, n, fmt(block.mean()), fmt(block.std()),
                    fmt(n * spacing[1] * spacing[0])))
                if mode == "f" and 8 < ds.BitsAllocated <= 16:
                    stored = np.trunc(values(ds, "f")[1].astype(np.float64))
                    s = stored[::-1 if fv else 1, ::-1 if fh else 1][t:b + 1, l:r + 1]
                    lo, hi = float(s.min()), float(s.max())
                else:
                    raw = ds.pixel_array.astype(np.float64)
                    s = raw[::-1 if fv else 1, ::-1 if fh else 1][t:b + 1, l:r + 1]
                    lo, hi = sorted((float(s.min()) * slope + intercept, float(s.max()) * slope + intercept))
                low, high = int(math.trunc(lo)), int(math.trunc(hi))
                width = high - low
                lines.append("window %s %s %d %d %d %d %d %d %d %d" % (name, mode, left, top, right, bottom, fh, fv,
                                                                     low + width // 2, width))


mono_cases("ct.dcm", "fi")
mono_cases("mr.dcm", "fi")
mono_cases("mr_pad.dcm", "i")
mono_cases("mr_pad_range.dcm", "i")
mono_cases("ct8.dcm", "i")
mono_cases("ct32.dcm", "fi")

for planar in (0, 1):
    name = "rgb%d.dcm" % planar
    for x, y in [(0, 0), (99, 99), (37, 61), (61, 37), (-1, 5), (100, 0)]:
        if 0 <= x < 100 and 0 <= y < 100:
            r, g, b = (int(t) for t in rgb[y, x])
            lines.append("value %s i %d %d %d R=%d,G=%d,B=%d" % (name, x, y, r << 16 | g << 8 | b, r, g, b))
        else:
            lines.append("value %s i %d %d 0 R=0,G=0,B=0" % (name, x, y))
    x1, y1, x2, y2 = 2.0, 3.0, 80.0, 60.0
    length = int(math.trunc(math.hypot(x2 - x1, y2 - y1)))
    out, x, y = [], x1, y1
    for _ in range(length + 1):
        r, g, b = (int(t) for t in rgb[int(math.trunc(y + 0.5)), int(math.trunc(x + 0.5))])
        out.append(r << 16 | g << 8 | b)
        x += (x2 - x1) / length
        y += (y2 - y1) / length
    lines.append("profile %s i %r %r %r %r %d %s" % (name, x1, y1, x2, y2, length, " ".join(map(str, out))))
    lines.append("window %s i 0 0 10 10 0 0 128 255" % name)

with open(os.path.join(out_dir, "cases.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
