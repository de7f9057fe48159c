"""Edits of pydicom's CT_small and MR_small for the overlay-text and frame-render
tests, written into OUTDIR (argument 1). Each file name says what differs."""
import copy
import os
import sys

import pydicom
from pydicom import config

config.settings.writing_validation_mode = config.IGNORE

FILES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
out_dir = sys.argv[1]
ct = pydicom.dcmread(os.path.join(FILES, "CT_small.dcm"))
mr = pydicom.dcmread(os.path.join(FILES, "MR_small.dcm"))


def save(name, ds, patch=None):
    path = os.path.join(out_dir, name)
    ds.save_as(path, write_like_original=False)
    if patch:  # a text no DS parser accepts, put in place of a unique valid one
        with open(path, "rb") as f:
            data = f.read()
        old, new = patch
        assert data.count(old) == 1 and len(old) == len(new)
        with open(path, "wb") as f:
            f.write(data.replace(old, new))


def edited(ds, **changes):
    d = copy.deepcopy(ds)
    for keyword, value in changes.items():
        if value is None:
            delattr(d, keyword)
        else:
            setattr(d, keyword, value)
    return d


save("ct.dcm", ct)
save("ct_noage.dcm", edited(ct, PatientAge=""))
save("ct_bad_thickness.dcm", edited(ct, SliceThickness="123.4567"), (b"123.4567", b"abc     "))
save("ct_bad_tilt.dcm", edited(ct, GantryDetectorTilt="234.5678"), (b"234.5678", b"x.y     "))
save("ct_no_acquisition.dcm", edited(ct, AcquisitionDate=None, AcquisitionTime=None, InstanceNumber=None))

d = edited(ct, PatientName="DOE^JOHN=X", BodyPartExamined="CHEST", SeriesDescription="AXIAL")
d.add_new(0x2811020D, "IS", "1")
d.add_new(0x2811020E, "IS", "40")
d.add_new(0x2811020F, "IS", "30")
d.add_new(0x00211011, "DS", ["3", "4"])
d.add_new(0x00211120, "DS", "7")
save("ct_sign.dcm", d)

save("ct_generic.dcm", edited(ct, Modality="OT"))

bare = copy.deepcopy(ct)
for keyword in ("PatientName", "PatientID", "PatientSex", "PatientAge", "StudyDate", "StudyTime",
                "InstitutionName", "SliceThickness", "GantryDetectorTilt", "SliceLocation", "KVP",
                "ImageOrientationPatient", "PixelSpacing", "WindowCenter", "WindowWidth"):
    if keyword in bare:
        delattr(bare, keyword)
save("ct_bare.dcm", bare)

save("mr.dcm", mr)
save("mr_coil.dcm", edited(mr, ReceiveCoilName="HEAD", SliceLocation="345.6789"), (b"345.6789", b"bad     "))
ge = edited(mr, Manufacturer="GE MEDICAL SYSTEMS", MagneticFieldStrength="1.5", EchoTrainLength="8",
            PixelBandwidth="15.625", AcquisitionMatrix=[0, 256, 192, 0], StationName="MRS1",
            SeriesDate="20040826", SeriesTime="185100", ScanOptions="FAST_GEMS")
ge.add_new(0x0019109C, "CS", "FSE_XL")
save("mr_ge.dcm", ge)
save("mr_ge_matrix.dcm", edited(ge, AcquisitionMatrix=[256, 0, 0, 160]))

multi = copy.deepcopy(mr)
multi.NumberOfFrames = 2
multi.PixelData = mr.PixelData + mr.PixelData
save("mr_multi.dcm", multi)

# One colour picture stored three ways: R, G, B interleaved (planar 0), three planes
# (planar 1), and B, G, R interleaved under the library's manufacturer text (read as
# planar 2 whatever (0028,0006) says).
from pydicom.uid import ExplicitVRLittleEndian

rgb = pydicom.dcmread(os.path.join(FILES, "SC_rgb_rle.dcm"))
pixels = rgb.pixel_array
rgb.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
rgb.PlanarConfiguration = 0
rgb.PixelData = pixels.tobytes()
save("rgb_planar0.dcm", rgb)
planar = copy.deepcopy(rgb)
planar.PlanarConfiguration = 1
planar.PixelData = pixels.transpose(2, 0, 1).tobytes()
save("rgb_planar1.dcm", planar)
bgr = copy.deepcopy(rgb)
bgr.Manufacturer = sys.argv[2] if len(sys.argv) > 2 else "Vistrel"
bgr.PixelData = pixels[:, :, ::-1].tobytes()
save("rgb_planar2.dcm", bgr)

# MR_small with one graphic overlay plane (a frame and a diagonal), and the plane as
# pydicom reads it back (overlay_array), turned a quarter counter-clockwise by numpy
# and flipped left-right: one byte 0/1 per displayed pixel.
import numpy as np
from pydicom.pixel_data_handlers.numpy_handler import pack_bits

ov = copy.deepcopy(mr)
plane = np.zeros((64, 64), dtype=np.uint8)
plane[5:20, 30] = plane[5, 30:50] = 1
for i in range(40):
    plane[10 + i, 12 + i // 2] = 1
ov.add_new(0x60000010, "US", 64)
ov.add_new(0x60000011, "US", 64)
ov.add_new(0x60000040, "CS", "G")
ov.add_new(0x60000050, "SS", [1, 1])
ov.add_new(0x60000100, "US", 1)
ov.add_new(0x60000102, "US", 0)
ov.add_new(0x60003000, "OW", pack_bits(plane.ravel()))
save("mr_overlay.dcm", ov)
back = pydicom.dcmread(os.path.join(out_dir, "mr_overlay.dcm")).overlay_array(0x6000)
with open(os.path.join(out_dir, "mr_overlay_turn1_fliph.mask"), "wb") as f:
    f.write(np.ascontiguousarray(np.fliplr(np.rot90(back, 1))).astype(np.uint8).tobytes())
