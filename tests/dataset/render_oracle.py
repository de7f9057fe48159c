"""Window/level rendering by numpy on pixels decoded by pydicom, for every quarter turn
and flip. Writes into OUTDIR, per case: NAME.raw (the samples, little endian, as the
walk reads them), NAME.expect (the expected bytes of the 16 orientations one after the
other: one grey per pixel, or R, G, B for colour) and a line on stdout:
NAME KIND COLUMNS ROWS SLOPE INTERCEPT CENTRE WIDTH INVERT PLANAR AUTO_CENTRE AUTO_WIDTH.

Grey levels: c = trunc((C - b) / m), h = |trunc(W / m / 2)|, low = c - h, high = c + h,
factor = float32(255 / 2h), grey = trunc(float64(factor) * (v - low)) inside, 0 below,
255 above. A width of 0 takes the range of the samples in modality units. Float
samples: float32 arithmetic on modality values. Colour: the default window 0..256 shows
the bytes unchanged. Orientation: numpy's rot90 (counter-clockwise), then the flips."""
import os
import sys

import numpy as np
import pydicom

FILES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
out_dir = sys.argv[1]


def orientations(img):
    for turns in range(4):
        for flip_h in (0, 1):
            for flip_v in (0, 1):
                shown = np.rot90(img, turns)
                if flip_h: shown = np.fliplr(shown)
                if flip_v: shown = np.flipud(shown)
                yield shown


def auto_window(a, m, b):
    lo, hi = sorted((float(a.min()) * m + b, float(a.max()) * m + b))
    lo, hi = int(np.trunc(lo)), int(np.trunc(hi))
    width = hi - lo
    return lo + width // 2, width


def grey_integer(a, m, b, centre, width, invert):
    c = int(np.trunc((centre - b) / m))
    h = abs(int(np.trunc(width / m / 2)))
    low, high = c - h, c + h
    factor = np.float32(255.0 / (2 * h))
    v = a.astype(np.int64)
    g = np.trunc(np.float64(factor) * (v - low)).astype(np.int64)
    g = np.where(v < low, 0, np.where(v > high, 255, g)).astype(np.uint8)
    return 255 - g if invert else g


def grey_float(f, centre, width, invert):
    half = np.float32(width) / np.float32(2)
    low, high = np.float32(centre) - half, np.float32(centre) + half
    factor = np.float32(255) / (high - low)
    prod = (factor * (f - low)).astype(np.float32)
    g = np.where(f < low, 0, np.where(f > high, 255, np.trunc(prod))).astype(np.uint8)
    return 255 - g if invert else g


def emit(name, kind, samples, grey, m=1.0, b=0.0, centre=0, width=0, invert=0, planar=0, auto=(0, 0)):
    rows, columns = samples.shape[:2]
    samples.astype(samples.dtype.newbyteorder("<")).tofile(os.path.join(out_dir, name + ".raw"))
    with open(os.path.join(out_dir, name + ".expect"), "wb") as f:
        for shown in orientations(grey):
            f.write(np.ascontiguousarray(shown).tobytes())
    print(name, kind, columns, rows, repr(m), repr(b), centre, width, invert, planar, *auto)


def dataset_case(name, file, centre=None, width=None, invert=False):
    ds = pydicom.dcmread(os.path.join(FILES, file))
    a = ds.pixel_array
    m = float(ds.get("RescaleSlope", 1) or 1)
    b = float(ds.get("RescaleIntercept", 0) or 0)
    if centre is None:
        centre = int(float(ds.WindowCenter)) if "WindowCenter" in ds else 0
        width = int(float(ds.WindowWidth)) if "WindowWidth" in ds else 0
    eff = invert != (ds.PhotometricInterpretation == "MONOCHROME1")
    auto = (0, 0)
    if width == 0:
        auto = auto_window(a, m, b)
    c, w = (centre, width) if width else auto
    bits = ds.BitsAllocated
    if bits == 32:
        f = (a.astype(np.float64) * m + b).astype(np.float32)
        grey = grey_float(f, c, w, eff)
        kind = "s32" if ds.PixelRepresentation else "u32"
    else:
        grey = grey_integer(a, m, b, c, w, eff)
        kind = "u8" if bits == 8 else ("s16" if ds.PixelRepresentation else "u16")
    emit(name, kind, a, grey, m, b, centre, width, int(eff), auto=auto)


dataset_case("ct_small_auto", "CT_small.dcm")
dataset_case("ct_small_window", "CT_small.dcm", 40, 400)
dataset_case("mr_small", "MR_small.dcm")
dataset_case("mr_small_rle", "MR_small_RLE.dcm")
dataset_case("mr_small_bigendian", "MR_small_bigendian.dcm", invert=True)
dataset_case("image_dfl_8bit", "image_dfl.dcm")
dataset_case("image_dfl_8bit_window", "image_dfl.dcm", 100, 61)
dataset_case("rtdose_32bit", "rtdose_1frame.dcm")


def float_mode_case(name, file, centre, width):
    """Float mode: the decoder's modality floats, windowed by the float rule."""
    ds = pydicom.dcmread(os.path.join(FILES, file))
    m = float(ds.get("RescaleSlope", 1) or 1)
    b = float(ds.get("RescaleIntercept", 0) or 0)
    f = (ds.pixel_array.astype(np.float64) * m + b).astype(np.float32)
    auto = (0, 0)
    if width == 0:
        auto = auto_window(np.trunc(f), 1.0, 0.0)
    c, w = (centre, width) if width else auto
    emit(name, "f32", f, grey_float(f, c, w, False), 1.0, 0.0, centre, width, 0, auto=auto)


float_mode_case("ct_small_float_auto", "CT_small.dcm", 0, 0)
float_mode_case("mr_small_float", "MR_small.dcm", 600, 1600)

# Unsigned 16-bit with slope, intercept and MONOCHROME1, from a seeded generator.
rng = np.random.default_rng(7)
u16 = rng.integers(0, 4096, size=(37, 53), dtype=np.uint16)
grey = grey_integer(u16, 2.0, -1000.0, 300, 1500, True)
emit("u16_slope2_mono1", "u16", u16, grey, 2.0, -1000.0, 300, 1500, 1)

# Float modality samples (float mode) with a fractional window.
f32 = (rng.normal(0, 300, size=(29, 41))).astype(np.float32)
emit("float_modality", "f32", f32, grey_float(f32, 20, 255, False), 1.0, 0.0, 20, 255, 0)

# Colour, default window (0..256 gives the bytes as they are) and a narrow one.
ds = pydicom.dcmread(os.path.join(FILES, "SC_rgb_rle.dcm"))
rgb = ds.pixel_array
emit("rgb_default", "rgb", rgb, rgb, centre=128, width=256)
low, high, factor = 100 - 30, 100 + 30, np.float32(255.0 / 60)
v = rgb.astype(np.int64)
g = np.where(v < low, 0, np.where(v > high, 255, np.trunc(np.float64(factor) * (v - low)))).astype(np.uint8)
emit("rgb_window", "rgb", rgb, g, centre=100, width=61)
planes = np.ascontiguousarray(np.moveaxis(rgb, 2, 0))  # R, G, B planes
planes.tofile(os.path.join(out_dir, "rgb_planar.raw"))
with open(os.path.join(out_dir, "rgb_planar.expect"), "wb") as f:
    for shown in orientations(rgb):
        f.write(np.ascontiguousarray(shown).tobytes())
print("rgb_planar", "rgb", rgb.shape[1], rgb.shape[0], 1.0, 0.0, 128, 256, 0, 1, 0, 0)
