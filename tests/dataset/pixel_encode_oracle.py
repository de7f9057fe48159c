"""Oracle of the pixel-encoding tests: makes synthetic source files with
pydicom, and compares the pixels of a file we wrote, decoded by pydicom or by
a peer tool (dcmdjpeg, dcmdrle, gdcmconv), with the pixels of its source.

  make KIND OUT            write a synthetic source file
  compare SOURCE OURS TOOL [MIN_PSNR]
                           prints "OK <psnr>" or "MISMATCH <why>"
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.pixel_data_handlers.util import apply_color_lut, convert_color_space
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid


def make(kind, out):
    rng = np.random.default_rng(17)
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.SOPInstanceUID = generate_uid()
    ds.StudyInstanceUID = generate_uid()
    ds.SeriesInstanceUID = generate_uid()
    ds.Modality = "OT"
    ds.ConversionType = "WSD"
    ds.PatientName = "Encode^Test"
    ds.PatientID = "17"
    ds.Rows, ds.Columns = 48, 64
    ds.SamplesPerPixel = 1
    ds.PixelRepresentation = 0
    ys, xs = np.mgrid[0:48, 0:64]
    frames = 1
    if kind in ("grey8", "grey8x3"):
        frames = 3 if kind == "grey8x3" else 1
        arr = np.stack([((xs * 4 + ys * 2 + f * 30) % 256) for f in range(frames)]).astype(np.uint8)
        arr = (arr + rng.integers(0, 3, arr.shape)).astype(np.uint8)
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 8, 8, 7
    elif kind == "grey12":
        arr = ((xs * 60 + ys * 5) % 4096).astype(np.uint16) + rng.integers(0, 4, (48, 64)).astype(np.uint16)
        arr = np.minimum(arr, 4095).astype(np.uint16)[None]
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 12, 11
    elif kind == "palette8":
        arr = ((xs * 3 + ys) % 256).astype(np.uint8)[None]
        ds.PhotometricInterpretation = "PALETTE COLOR"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 8, 8, 7
        entries = np.arange(256)
        for colour, table in (("Red", entries * 257), ("Green", (255 - entries) * 257),
                              ("Blue", ((entries * 7) % 256) * 257)):
            setattr(ds, colour + "PaletteColorLookupTableDescriptor", [256, 0, 16])
            setattr(ds, colour + "PaletteColorLookupTableData", table.astype("<u2").tobytes())
    elif kind == "ybrfull":
        rgb = np.stack([(xs * 4) % 256, (ys * 5) % 256, ((xs + ys) * 3) % 256], axis=-1).astype(np.uint8)
        arr = convert_color_space(rgb, "RGB", "YBR_FULL")[None]
        ds.SamplesPerPixel = 3
        ds.PlanarConfiguration = 0
        ds.PhotometricInterpretation = "YBR_FULL"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 8, 8, 7
    else:
        raise SystemExit("unknown kind " + kind)
    if frames > 1:
        ds.NumberOfFrames = frames
    else:
        arr = arr[0]
    ds.PixelData = arr.tobytes()
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(out, write_like_original=False)


def pixels(ds):
    arr = ds.pixel_array
    photometric = ds.PhotometricInterpretation
    if photometric == "PALETTE COLOR":
        arr = (apply_color_lut(arr, ds) >> 8).astype(np.uint8)
    elif photometric.startswith("YBR"):
        arr = convert_color_space(arr, photometric if photometric != "YBR_FULL_422" else "YBR_FULL", "RGB")
    return arr


def decode_with(tool, path, tmp):
    if tool == "pydicom":
        ds = pydicom.dcmread(path, force=True)
        if "TransferSyntaxUID" not in ds.file_meta:  # a bare implicit VR data set
            ds.file_meta.TransferSyntaxUID = ImplicitVRLittleEndian
        return ds
    out = os.path.join(tmp, "decoded.dcm")
    commands = {
        "dcmdjpeg": ["dcmdjpeg", path, out],
        "dcmdrle": ["dcmdrle", path, out],
        "gdcmconv": ["gdcmconv", "--raw", path, out],
    }
    result = subprocess.run(commands[tool], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(tool + " failed: " + (result.stderr or result.stdout).strip()[:200])
    return pydicom.dcmread(out)


def compare(source, ours, tool, min_psnr=None):
    ref = pixels(decode_with("pydicom", source, None)).astype(np.float64)
    with tempfile.TemporaryDirectory() as tmp:
        try:
            got = pixels(decode_with(tool, ours, tmp)).astype(np.float64)
        except Exception as e:  # the oracle's own failure is the finding
            return "MISMATCH " + str(e).replace("\n", " ")
    if ref.shape != got.shape:
        return "MISMATCH shape %s vs %s" % (ref.shape, got.shape)
    mse = float(np.mean((ref - got) ** 2))
    peak = max(float(ref.max()) - min(float(ref.min()), 0.0), 1.0)
    psnr = float("inf") if mse == 0 else 10 * np.log10(peak * peak / mse)
    if min_psnr is None:
        if mse != 0:
            bad = np.argwhere(ref != got)[0]
            return "MISMATCH at %s: %s vs %s" % (tuple(bad), ref[tuple(bad)], got[tuple(bad)])
    elif psnr < min_psnr:
        return "MISMATCH psnr %.2f" % psnr
    return "OK %.2f" % (psnr if psnr != float("inf") else 999.0)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
        print("OK")
    else:
        print(compare(sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]) if len(sys.argv) > 5 else None))
