#!/usr/bin/python3
"""Independent decodes of DICOM pixel data for the image-object tests.

pixel_oracle.py decode KIND FILE FRAME OUT
    Writes frame FRAME (0-based) of FILE to OUT as raw little-endian samples
    (colour interleaved R, G, B) and prints "rows columns samples bits signed".
    KIND: pydicom (pixel_array), dcmdjpeg / dcmdrle / gdcmconv (DCMTK or GDCM
    decompress to a native file, then pydicom reads it), dcm2pnm (DCMTK's
    rendering to PPM/PGM, colour only).
pixel_oracle.py palette OUT PALETTE BITS_ALLOCATED ENTRY_BITS
    Writes a PALETTE COLOR image whose pixels run through every table entry,
    with the colour tables of pydicom's palette PALETTE (8- or 16-bit entries).
pixel_oracle.py float OUT SLOPE INTERCEPT EXPECTED [STORED]
    Writes a signed 12-bit monochrome image with that rescale and the modality
    values numpy computes from it as 32-bit floats to EXPECTED; the stored
    little-endian words, as pydicom reads them back, to STORED.
pixel_oracle.py bits OUT_RLE OUT_NATIVE ROWS COLUMNS FRAMES
    Writes a multi-frame 1-bit segmentation twice from the same pseudo-random bits:
    RLE Lossless, each frame's bits packed eight to a byte (first pixel in bit 0) and
    PackBits-coded by pydicom as one segment, and natively, packed by pydicom.
pixel_oracle.py narrow OUT PROCESS
    Writes an image whose 8-bit JPEG stream sits in words: a 20 x 30 monochrome ramp with
    Bits Allocated 8 is JPEG-coded by dcmcjpeg (PROCESS lossless: +e1, baseline: +eb),
    then pydicom rewrites the file with Bits Allocated 16, Bits Stored 8, High Bit 7.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.data import get_palette_files
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate
from pydicom.encoders.native import _encode_segment
from pydicom.pixel_data_handlers.numpy_handler import pack_bits
from pydicom.uid import ExplicitVRLittleEndian, RLELossless, generate_uid


def frame_of(ds, frame):
    arr = ds.pixel_array
    frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
    if frames > 1:
        arr = arr[frame]
    return arr


def write_samples(ds, arr, out):
    bits = ds.BitsAllocated
    signed = int(ds.PixelRepresentation)
    samples = int(ds.SamplesPerPixel)
    if bits == 1:
        arr = arr.astype("u1")
    elif bits <= 8:
        arr = arr.astype("i1" if signed else "u1")
    elif bits <= 16:
        arr = arr.astype("<i2" if signed else "<u2")
    else:
        arr = arr.astype("<i4" if signed else "<u4")
    arr.tofile(out)
    print(ds.Rows, ds.Columns, samples, bits, signed)


def decode(kind, path, frame, out):
    if kind == "pydicom":
        ds = pydicom.dcmread(path)
        write_samples(ds, frame_of(ds, frame), out)
        return
    with tempfile.TemporaryDirectory() as tmp:
        native = os.path.join(tmp, "native.dcm")
        if kind in ("dcmdjpeg", "dcmdrle"):
            subprocess.run([kind, path, native], check=True, capture_output=True)
        elif kind == "gdcmconv":
            subprocess.run(["gdcmconv", "--raw", path, native], check=True, capture_output=True)
        elif kind == "dcmj2pnm":
            ppm = os.path.join(tmp, "out.pnm")
            subprocess.run(["dcmj2pnm", "--write-raw-pnm", "--frame", str(frame + 1), path, ppm],
                           check=True, capture_output=True)
            data = open(ppm, "rb").read()
            fields, pos = [], 0
            while len(fields) < 4:
                while data[pos:pos + 1].isspace():
                    pos += 1
                if pos >= len(data):
                    raise SystemExit("dcmj2pnm wrote a truncated header: " + ppm)
                if data[pos:pos + 1] == b"#":
                    pos = data.index(b"\n", pos)
                    continue
                end = pos
                while end < len(data) and not data[end:end + 1].isspace():
                    end += 1
                fields.append(data[pos:end])
                pos = end
            pos += 1
            magic, width, height = fields[0], int(fields[1]), int(fields[2])
            samples = 3 if magic == b"P6" else 1
            open(out, "wb").write(data[pos:pos + width * height * samples])
            print(height, width, samples, 8, 0)
            return
        else:
            raise SystemExit("unknown kind " + kind)
        ds = pydicom.dcmread(native)
        write_samples(ds, frame_of(ds, frame), out)


def new_image(rows, columns):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows = rows
    ds.Columns = columns
    return ds


def palette_image(out, name, bits_allocated, entry_bits):
    lut = pydicom.dcmread(get_palette_files(name + ".dcm")[0])
    ds = new_image(16, 16)
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "PALETTE COLOR"
    ds.BitsAllocated = bits_allocated
    ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    ds.PixelData = np.arange(256, dtype="<u2" if bits_allocated == 16 else "u1").tobytes()
    for colour, tag in (("Red", 0x1201), ("Green", 0x1202), ("Blue", 0x1203)):
        entries = lut[0x0028, tag - 0x100].value[0]
        table = np.frombuffer(lut[0x0028, tag].value, dtype="u1" if lut[0x0028, tag - 0x100].value[2] == 8 else "<u2")
        if entry_bits == 16 and table.dtype == np.uint8:
            table = table.astype("<u2") * 257
        if entry_bits == 8 and table.dtype != np.uint8:
            table = (table >> 8).astype("u1")
        setattr(ds, colour + "PaletteColorLookupTableDescriptor", [entries, 0, entry_bits])
        setattr(ds, colour + "PaletteColorLookupTableData", table.tobytes())
    ds.save_as(out, write_like_original=False)


def float_image(out, slope, intercept, expected, stored_out=None):
    ds = new_image(8, 16)
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = 16
    ds.BitsStored = 12
    ds.HighBit = 11
    ds.PixelRepresentation = 1
    ds.RescaleSlope = slope
    ds.RescaleIntercept = intercept
    stored = (np.arange(128, dtype=np.int32) * 37 % 4096 - 2048).astype("<i2")
    ds.PixelData = stored.tobytes()
    ds.save_as(out, write_like_original=False)
    modality = stored.astype(np.float64) * float(slope) + float(intercept)
    modality.astype("<f4").tofile(expected)
    if stored_out:
        pydicom.dcmread(out).pixel_array.astype("<i2").tofile(stored_out)


def bits_images(rle_out, native_out, rows, columns, frames):
    rng = np.random.default_rng(rows * 1000 + columns)
    bits = np.zeros((frames, rows, columns), np.uint8)
    for f in range(frames):
        # each frame its own shape, so a frame shown in another's place shows
        bits[f, f:rows - f, 2 * f:columns - f] = 1
        bits[f] ^= (rng.random((rows, columns)) < 0.1).astype(np.uint8)
    ds = new_image(rows, columns)
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.66.4"
    ds.Modality = "SEG"
    ds.NumberOfFrames = frames
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = 1
    ds.BitsStored = 1
    ds.HighBit = 0
    ds.PixelRepresentation = 0
    ds.PixelData = pack_bits(bits.ravel())
    ds.save_as(native_out, write_like_original=False)
    items = []
    for frame in bits:
        packed = pack_bits(frame.ravel())
        segment = bytes(_encode_segment(packed, columns=len(packed)))
        items.append((1).to_bytes(4, "little") + (64).to_bytes(4, "little") + bytes(56) + segment)
    ds.file_meta.TransferSyntaxUID = RLELossless
    ds.PixelData = encapsulate(items)
    ds["PixelData"].VR = "OB"
    ds.save_as(rle_out, write_like_original=False)


def narrow_image(out, process):
    ds = new_image(20, 30)
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.PixelData = (np.arange(600, dtype=np.uint32) * 37 % 256).astype("u1").tobytes()
    with tempfile.TemporaryDirectory() as tmp:
        native, coded = os.path.join(tmp, "native.dcm"), os.path.join(tmp, "coded.dcm")
        ds.save_as(native, write_like_original=False)
        flag = {"lossless": "+e1", "baseline": "+eb"}[process]
        subprocess.run(["dcmcjpeg", flag, native, coded], check=True, capture_output=True)
        words = pydicom.dcmread(coded)
    words.BitsAllocated = 16
    words.save_as(out)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "decode":
        decode(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
    elif mode == "palette":
        palette_image(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif mode == "float":
        float_image(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6] if len(sys.argv) > 6 else None)
    elif mode == "bits":
        bits_images(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]))
    elif mode == "narrow":
        narrow_image(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)
