#!/usr/bin/python3
"""Palette and wide RGB images made by pydicom for the colour tests, with the colours
pydicom's apply_color_lut gives them.

colour_oracle.py palette OUT BITS ENTRY_BITS PLANAR SEGMENTED ENDIAN ENTRIES [CLAIMED]
    Writes a 64 x 48 PALETTE COLOR image (Bits Allocated BITS, tables of ENTRIES
    entries of ENTRY_BITS, (0028,0006) = PLANAR, segmented tables when SEGMENTED is 1,
    explicit VR little or big endian by ENDIAN le/be), and OUT.rgb: apply_color_lut's
    R, G, B bytes per pixel (the high byte of 16-bit entries), computed on the
    little-endian twin of the file (apply_color_lut reads plain tables in the
    machine's byte order). CLAIMED makes a damaged table: the descriptor claims
    CLAIMED entries (65536 is written as 0), the pixels run through every value of
    BITS, and OUT.rgb gives values past the table the last entry present.
colour_oracle.py palette-words OUT ENDIAN VALUE_BITS
    Writes the 8-bit palette image of "palette OUT 8 8 0 0 ENDIAN 256" whose tables
    hold each entry in a 16-bit word, as many files do; VALUE_BITS 16 puts values
    above 255 in the words.
colour_oracle.py rgb OUT BITS_ALLOCATED BITS_STORED PLANAR ENDIAN FRAMES
    Writes an RGB image of FRAMES frames, 40 x 30, whose samples run through the
    range of BITS_STORED (of BITS_ALLOCATED when BITS_STORED is 0 or larger), three
    planes when PLANAR is 1.
"""
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.pixel_data_handlers.util import apply_color_lut
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, generate_uid

COLUMNS, ROWS = 64, 48


def new_image(rows, columns, endian):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian if endian == "le" else ExplicitVRBigEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = endian == "le"
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows = rows
    ds.Columns = columns
    return ds


def words(values, endian, bits):
    """Bytes of OW/OB data in the file's byte order (pydicom writes them as given)."""
    if bits == 8:
        return np.asarray(values, dtype="u1").tobytes()
    return np.asarray(values, dtype=("<" if endian == "le" else ">") + "u2").tobytes()


def tables(entries, entry_bits):
    """Three smooth tables whose 16-bit entries differ in their low bytes."""
    i = np.arange(entries, dtype=np.float64) / max(entries - 1, 1)
    red = np.round(255 * i)
    green = np.round(127.5 + 127.5 * np.sin(6.0 * i))
    blue = np.round(255 * (1 - i) ** 2)
    out = []
    for k, t in enumerate((red, green, blue)):
        t = t.astype(np.int64)
        if entry_bits == 16:
            t = t * 256 + (np.arange(entries) * (37 + k * 11)) % 256
        out.append(t)
    return out


def segments(table):
    """Segmented data giving as many entries as the table: a discrete first entry,
    linear runs of 16 toward every 16th entry, an indirect copy of the first two
    segments (17 entries) and discrete entries for the rest."""
    n = len(table)
    data = [0, 1, int(table[0])]
    count = 1
    while count + 16 <= n - 18:
        data += [1, 16, int(table[count + 15])]
        count += 16
    if count + 17 <= n:
        data += [2, 2, 0, 0]
        count += 17
    data += [0, n - count] + [int(v) for v in table[count:]]
    return data


def picture(bits, entries):
    y, x = np.mgrid[0:ROWS, 0:COLUMNS]
    value = (x * (entries - 1)) // (COLUMNS - 1)
    value = np.where(y >= ROWS // 2, (entries - 1) - value, value)
    value = np.where((x // 8 + y // 8) % 5 == 0, (value * 7) % entries, value)
    return value.astype(np.uint16 if bits == 16 else np.uint8)


def palette_dataset(bits, entry_bits, planar, segmented, endian, entries, claimed, sweep):
    ds = new_image(ROWS, COLUMNS, endian)
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "PALETTE COLOR"
    ds.PlanarConfiguration = planar
    ds.BitsAllocated = bits
    ds.BitsStored = 8 if bits == 8 else 16 if entries > 4096 else 12
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 0
    pixels = picture(bits, entries)
    if sweep:
        pixels = (np.arange(ROWS * COLUMNS) % (2 ** bits)).reshape(ROWS, COLUMNS).astype(pixels.dtype)
    ds.PixelData = words(pixels.ravel(), endian, bits)
    descriptor = [(entries if claimed is None else claimed) % 65536, 0, entry_bits]
    for colour, table in zip(("Red", "Green", "Blue"), tables(entries, entry_bits)):
        keyword = f"{colour}PaletteColorLookupTableDescriptor"
        ds[keyword] = pydicom.DataElement(pydicom.datadict.tag_for_keyword(keyword), "US", descriptor)
        if segmented:
            setattr(ds, f"Segmented{colour}PaletteColorLookupTableData", words(segments(table), endian, 16))
        else:
            setattr(ds, f"{colour}PaletteColorLookupTableData", words(table, endian, entry_bits))
    return ds


def palette_image(out, bits, entry_bits, planar, segmented, endian, entries, claimed=None):
    args = (bits, entry_bits, planar, segmented)
    sweep = claimed is not None
    palette_dataset(*args, endian, entries, claimed, sweep).save_as(out, write_like_original=False)
    # the twin's descriptor counts the entries present
    twin = palette_dataset(*args, "le", entries, None, sweep)
    rgb = apply_color_lut(twin.pixel_array, twin)
    if rgb.dtype != np.uint8:
        rgb = rgb >> 8
    rgb.astype(np.uint8).tofile(out + ".rgb")


def palette_words_image(out, endian, value_bits):
    ds = palette_dataset(8, 8, 0, 0, endian, 256, None, False)
    for colour, table in zip(("Red", "Green", "Blue"), tables(256, value_bits)):
        setattr(ds, f"{colour}PaletteColorLookupTableData", words(table, endian, 16))
    ds.save_as(out, write_like_original=False)


def rgb_image(out, bits_allocated, bits_stored, planar, endian, frames):
    rows, columns = 30, 40
    ds = new_image(rows, columns, endian)
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = "RGB"
    ds.PlanarConfiguration = planar
    ds.BitsAllocated = bits_allocated
    ds.BitsStored = bits_stored
    ds.HighBit = max(bits_stored - 1, 0)
    ds.PixelRepresentation = 0
    ds.NumberOfFrames = frames
    # a Bits Stored of 0 or past Bits Allocated: samples of the full width
    depth = bits_stored if 0 < bits_stored <= bits_allocated else bits_allocated
    top = (1 << depth) - 1
    y, x = np.mgrid[0:rows, 0:columns]
    data = []
    for f in range(frames):
        red = (x * top) // (columns - 1)
        green = (y * top) // (rows - 1)
        blue = ((x + y + 7 * f) * (top // 64 + 1)) % (top + 1)
        arr = np.stack([red, green, blue], axis=-1).astype(np.uint64)
        if planar == 1:
            arr = np.moveaxis(arr, -1, 0)
        data.append(arr.ravel())
    dtype = ("<" if endian == "le" else ">") + ("u2" if bits_allocated == 16 else "u4")
    ds.PixelData = np.concatenate(data).astype(dtype).tobytes()
    ds.save_as(out, write_like_original=False)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "palette":
        a = sys.argv[2:]
        claimed = int(a[7]) if len(a) > 7 else None
        palette_image(a[0], int(a[1]), int(a[2]), int(a[3]), int(a[4]), a[5], int(a[6]), claimed)
    elif mode == "palette-words":
        palette_words_image(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif mode == "rgb":
        a = sys.argv[2:]
        rgb_image(a[0], int(a[1]), int(a[2]), int(a[3]), a[4], int(a[5]))
    else:
        raise SystemExit(__doc__)
