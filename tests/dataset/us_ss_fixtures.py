#!/usr/bin/python3
"""usage: us_ss_fixtures.py FOLDER | us_ss_fixtures.py --read FILE...
FOLDER: writes pydicom's CT_small.dcm (Pixel Representation 1) as implicit VR little
endian, with Smallest Image Pixel Value -1500 and a Modality LUT Sequence item whose
LUT Descriptor is 4096\\-1024\\16, as ct-signed; and the same with Pixel Representation
0, Pixel Padding Value 63536 and descriptor 4096\\64512\\16 as ct-unsigned. Then, as
--read does for each FILE: one line per "US or SS" element as pydicom reads it:
NAME TAG VR VALUES (VR as written in explicit files, "-" in implicit ones)."""
import os
import sys

import pydicom
from pydicom.dataset import Dataset
from pydicom.uid import ImplicitVRLittleEndian

TAGS = ((0x0028, 0x0106), (0x0028, 0x0120), (0x0028, 0x3002))


def values(element):
    v = element.value
    return "\\".join(str(x) for x in (v if isinstance(v, (list, pydicom.multival.MultiValue)) else [v]))


def read(name, path):
    raw = pydicom.dcmread(path, force=True)
    implicit = raw.is_implicit_VR
    for dataset in (raw, raw.ModalityLUTSequence[0]):
        for tag in TAGS:
            if tag in dataset:
                vr = "-" if implicit else dataset.get_item(tag).VR
                print(name, "(%04X,%04X)" % tag, vr, values(dataset[tag]))


def main(argv):
    if argv[1] == "--read":
        for path in argv[2:]:
            read(os.path.basename(path), path)
        return 0
    folder = argv[1]
    source = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files", "CT_small.dcm")
    for name, representation, padding, first in (("ct-signed", 1, -2000, -1024),
                                                 ("ct-unsigned", 0, 63536, 64512)):
        ds = pydicom.dcmread(source)
        vr = "SS" if representation else "US"
        ds.PixelRepresentation = representation
        ds.add_new(0x00280120, vr, padding)
        ds.add_new(0x00280106, vr, -1500 if representation else 1500)
        lut = Dataset()
        lut.add_new(0x00283002, vr, [4096, first, 16])
        lut.ModalityLUTType = "HU"
        ds.ModalityLUTSequence = [lut]
        ds.file_meta.TransferSyntaxUID = ImplicitVRLittleEndian
        ds.is_implicit_VR, ds.is_little_endian = True, True
        path = os.path.join(folder, name)
        ds.save_as(path, write_like_original=False)
        read(name, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
