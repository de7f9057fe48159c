"""Overlay-plane fixtures for the overlay tests, written into OUTDIR (argument 1).

For every NAME.dcm it writes NAME.mask: the expected overlay mask, one little-endian
16-bit word per image pixel (bit k = the k-th graphic plane), and NAME.count: the
number of graphic planes. Planes that pydicom can read are taken from its
overlay_array; planes with short data from numpy.unpackbits of the bytes."""
import copy
import os
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid

FILES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
out_dir = sys.argv[1]
rng = np.random.default_rng(13)


def blank(columns, rows, implicit=False):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.file_meta.TransferSyntaxUID = ImplicitVRLittleEndian if implicit else ExplicitVRLittleEndian
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows, ds.Columns = rows, columns
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.WindowCenter, ds.WindowWidth = 100, 50
    ds.PixelData = np.zeros((rows, columns), np.uint16).tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, implicit
    return ds


def packed(bits):
    data = np.packbits(np.asarray(bits, np.uint8).ravel(), bitorder="little").tobytes()
    return data + b"\0" * (len(data) % 2)


def add_plane(ds, group, rows, columns, bits=None, kind="G", data=None):
    ds.add_new((group << 16) | 0x0010, "US", rows)
    ds.add_new((group << 16) | 0x0011, "US", columns)
    ds.add_new((group << 16) | 0x0040, "CS", kind)
    ds.add_new((group << 16) | 0x0050, "SS", [1, 1])
    ds.add_new((group << 16) | 0x0100, "US", 1)
    ds.add_new((group << 16) | 0x0102, "US", 0)
    if data is None:
        data = packed(bits)
    ds.add_new((group << 16) | 0x3000, "OW", data)


def random_bits(rows, columns, p=0.3):
    return (rng.random((rows, columns)) < p).astype(np.uint8)


def save(name, ds, planes):
    """planes: the graphic planes in group order, each a flat bit array (any length)."""
    path = os.path.join(out_dir, name)
    ds.save_as(path, write_like_original=False)
    back = pydicom.dcmread(path)
    pixels = back.Rows * back.Columns
    mask = np.zeros(pixels, np.uint16)
    for k, bits in enumerate(planes):
        bits = np.asarray(bits, np.uint16).ravel()[:pixels]
        mask[: bits.size] |= bits << k
    mask.astype("<u2").tofile(path[:-4] + ".mask")
    with open(path[:-4] + ".count", "w") as f:
        f.write(str(len(planes)))


def overlay_bits(path, group):
    return pydicom.dcmread(path).overlay_array(group).ravel()


# Two graphic planes over pydicom's MR_small (64 x 64), checked by overlay_array.
mr = pydicom.dcmread(os.path.join(FILES, "MR_small.dcm"))
d = copy.deepcopy(mr)
add_plane(d, 0x6000, 64, 64, random_bits(64, 64))
add_plane(d, 0x6002, 64, 64, random_bits(64, 64, 0.1))
d.save_as(os.path.join(out_dir, "mr_two.dcm"), write_like_original=False)
p = os.path.join(out_dir, "mr_two.dcm")
save("mr_two.dcm", d, [overlay_bits(p, 0x6000), overlay_bits(p, 0x6002)])

# A region-of-interest plane first: the graphic plane after it is bit 0.
d = blank(40, 30)
add_plane(d, 0x6000, 30, 40, random_bits(30, 40), kind="R")
g = random_bits(30, 40)
add_plane(d, 0x6002, 30, 40, g)
save("roi_first.dcm", d, [g])

# 6000 and 6004 without 6002: the scan ends at 6002.
d = blank(40, 30)
g = random_bits(30, 40)
add_plane(d, 0x6000, 30, 40, g)
add_plane(d, 0x6004, 30, 40, random_bits(30, 40))
save("gap.dcm", d, [g])

# Overlay data shorter than its rows x columns: only the bits that are there.
d = blank(40, 30)
g = random_bits(30, 40)
data = packed(g)[:50]
add_plane(d, 0x6000, 30, 40, data=data)
save("short_data.dcm", d, [np.unpackbits(np.frombuffer(data, np.uint8), bitorder="little")])

# An overlay larger than the image: laid from pixel 0, bits past the image dropped.
d = blank(40, 30)
g = random_bits(50, 60)
add_plane(d, 0x6000, 50, 60, g)
save("larger.dcm", d, [g.ravel()])

# 512 x 512 with one plane whose first byte is 0x81.
d = blank(512, 512)
g = np.zeros(512 * 512, np.uint8)
g[0] = g[7] = 1
add_plane(d, 0x6000, 512, 512, g)
save("first_byte.dcm", d, [g])

# Sixteen planes in implicit VR: groups past the dictionary's come as bytes.
d = blank(24, 20, implicit=True)
planes = []
for k in range(16):
    g = random_bits(20, 24, 0.2)
    add_plane(d, 0x6000 + 2 * k, 20, 24, g)
    planes.append(g.ravel())
save("sixteen.dcm", d, planes)

# A plane without overlay data still counts.
d = blank(40, 30)
add_plane(d, 0x6000, 30, 40, data=b"")
g = random_bits(30, 40)
add_plane(d, 0x6002, 30, 40, g)
save("no_data.dcm", d, [np.zeros(1200, np.uint8), g])

# Without (6000,0010): no mask at all.
d = blank(40, 30)
save("none.dcm", d, [])
