"""Oracles of the MPEG-1 writer's tests, in numpy and pydicom.

planes PPM YUV: the Y, Cb and Cr planes of the bitmap in PPM (R G B), by the writer's
  conversion formulas, against ffmpeg's decoded yuv420p planes in YUV; prints
  "Y-psnr Y-mean-difference Cb-psnr Cr-psnr" (chroma where the picture has pixel pairs).
dct BLOCKS: BLOCKS holds pairs of 64 int32 (samples, then the writer's DCT); prints the
  largest difference to a floating-point DCT-II at MPEG-1's scaling, and the largest on
  blocks whose samples are all equal.
movie OUT FRAMES COLUMNS ROWS [FAULT]: an 8-bit MONOCHROME2 data set of FRAMES flat frames,
  frame i of value 25 i, with window centre 128 and width 256; with FAULT, in RLE Lossless,
  frame 1's header naming no segment ("bad"), or in JPEG baseline with frame 1 half as
  tall as the image ("short"; CONVERT names ImageMagick's convert).
"""
import sys

import numpy as np


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while data[pos:pos + 1].isdigit():
            pos += 1
        fields.append(int(data[start:pos]))
    pos += 1
    w, h, _ = fields
    return np.frombuffer(data, np.uint8, w * h * 3, pos).reshape(h, w, 3).astype(np.int64)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def planes(ppm, yuv):
    rgb = read_ppm(ppm)
    h, w, _ = rgb.shape
    r, g, b = rgb[:, :, 0], rgb[:, :, 1], rgb[:, :, 2]
    y = np.round(0.2578125 * r + 0.50703125 * g + 0.09453125 * b) + 16
    # chroma: pixel pairs (x - 1, x) at odd x, even rows, integer halves, truncating divisions
    pr = (r[0:h - h % 2:2, 0:w - w % 2:2] + r[0:h - h % 2:2, 1:w:2]) // 2
    pg = (g[0:h - h % 2:2, 0:w - w % 2:2] + g[0:h - h % 2:2, 1:w:2]) // 2
    pb = (b[0:h - h % 2:2, 0:w - w % 2:2] + b[0:h - h % 2:2, 1:w:2]) // 2
    cb = np.trunc((63 * pb - 21 * pr - 42 * pg) / 128.0) + 128
    cr = np.trunc((63 * pr - 53 * pg - 10 * pb) / 128.0) + 128
    raw = np.fromfile(yuv, np.uint8)
    cw, ch = (w + 1) // 2, (h + 1) // 2
    dy = raw[:w * h].reshape(h, w)
    du = raw[w * h:w * h + cw * ch].reshape(ch, cw)[:h // 2, :w // 2]
    dv = raw[w * h + cw * ch:w * h + 2 * cw * ch].reshape(ch, cw)[:h // 2, :w // 2]
    print("%.3f %.4f %.3f %.3f" % (psnr(y, dy), np.mean(y - dy), psnr(cb, du), psnr(cr, dv)))


def dct(path):
    data = np.fromfile(path, "<i4").reshape(-1, 2, 8, 8).astype(np.float64)
    n = np.arange(8)
    c = np.where(n == 0, 1 / np.sqrt(2), 1.0)
    basis = c[:, None] * np.cos((2 * n[None, :] + 1) * n[:, None] * np.pi / 16) / 2  # [k, n]
    worst = worst_flat = 0.0
    for samples, ours in data:
        expected = basis @ samples @ basis.T
        error = np.max(np.abs(ours - expected))
        worst = max(worst, error)
        if np.all(samples == samples[0, 0]):
            worst_flat = max(worst_flat, error)
    print("%.4f %.4f" % (worst, worst_flat))


def rle_frame(value, count):
    """A flat 8-bit frame in one PackBits segment of 128-byte repeats."""
    segment = bytearray()
    while count > 0:
        run = min(count, 128)
        segment += bytes([257 - run, value])
        count -= run
    return np.array([1, 64] + [0] * 14, "<u4").tobytes() + bytes(segment)


def jpeg_frame(convert, value, columns, rows):
    import subprocess

    return subprocess.run([convert, "-size", "%dx%d" % (columns, rows), "xc:rgb(%d,%d,%d)" % ((value,) * 3),
                           "-colorspace", "Gray", "-quality", "100", "jpg:-"], check=True,
                          capture_output=True).stdout


def frames_dataset(frames, columns, rows):
    """An 8-bit MONOCHROME2 data set of FRAMES frames without its pixel data, window
    centre 128 and width 256, in explicit VR little endian."""
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian, generate_uid

    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7.2"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows, ds.Columns = rows, columns
    ds.NumberOfFrames = frames
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 8, 8, 7
    ds.PixelRepresentation = 0
    ds.WindowCenter, ds.WindowWidth = 128, 256
    ds.is_little_endian, ds.is_implicit_VR = True, False
    return ds


def movie(out, frames, columns, rows, fault=None, convert=None):
    ds = frames_dataset(frames, columns, rows)
    meta = ds.file_meta
    pixels = np.zeros((frames, rows, columns), np.uint8)
    for i in range(frames):
        pixels[i] = 25 * i
    if fault is None:
        ds.PixelData = pixels.tobytes()
    else:
        from pydicom.encaps import encapsulate
        from pydicom.uid import JPEGBaseline8Bit, RLELossless

        if fault == "bad":
            items = [rle_frame(25 * i, rows * columns) for i in range(frames)]
            items[1] = bytes(64)
            meta.TransferSyntaxUID = RLELossless
        else:
            items = [jpeg_frame(convert, 25 * i, columns, rows // 2 if i == 1 else rows) for i in range(frames)]
            meta.TransferSyntaxUID = JPEGBaseline8Bit
        ds.PixelData = encapsulate(items)
        ds["PixelData"].VR = "OB"
        ds["PixelData"].is_undefined_length = True
    ds.save_as(out, write_like_original=False)


if __name__ == "__main__":
    if sys.argv[1] == "planes":
        planes(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "dct":
        dct(sys.argv[2])
    elif sys.argv[1] == "movie":
        movie(sys.argv[2], *map(int, sys.argv[3:6]), *sys.argv[6:8])
