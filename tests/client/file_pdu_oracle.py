#!/usr/bin/python3
"""usage: file_pdu_oracle.py item DATASET SOURCE
       file_pdu_oracle.py study FOLDER N
Reads DATASET (a bare Explicit VR Little Endian data set, as a file PDU carries it) with
pydicom and compares the one item of its (2813,0110) with the elements of SOURCE (a
DICOM file) in groups 0008, 0010, 0018, 0020 and 0028: prints "same" or what differs.
Prints the other top-level elements of DATASET as "other GGGGEEEE VALUE" lines.

study: writes N CT files into FOLDER, each of two 8 x 8 frames of 16-bit samples whose
sample i of frame k in file n is (n * 7 + k * 131 + i) mod 65536, with items.json (one
answer item per file) and files.txt (their names, one a line)."""
import json
import os
import sys

import numpy
import pydicom
from pydicom.filebase import DicomBytesIO
from pydicom.filereader import read_dataset

GROUPS = {0x0008, 0x0010, 0x0018, 0x0020, 0x0028}


def study(folder, count):
    from pydicom.dataset import FileDataset, FileMetaDataset
    from pydicom.uid import CTImageStorage, ExplicitVRLittleEndian
    items, names = [], []
    for n in range(count):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = CTImageStorage
        meta.MediaStorageSOPInstanceUID = "1.2.3.%d" % (n + 1)
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        name = os.path.join(folder, "f%04d.dcm" % n)
        ds = FileDataset(name, {}, file_meta=meta, preamble=b"\0" * 128)
        ds.SOPClassUID = CTImageStorage
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.StudyInstanceUID = "1.2.840.1.555123456"
        ds.SeriesInstanceUID = "1.2.840.1.555123456.1"
        ds.Modality = "CT"
        ds.InstanceNumber = n + 1
        ds.Rows, ds.Columns, ds.NumberOfFrames = 8, 8, 2
        ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
        k, i = numpy.meshgrid(numpy.arange(2), numpy.arange(64), indexing="ij")
        ds.PixelData = ((n * 7 + k * 131 + i) % 65536).astype("<u2").tobytes()
        ds.save_as(name, write_like_original=False)
        items.append({"SOPInstanceUID": ds.SOPInstanceUID})
        names.append(name)
    with open(os.path.join(folder, "items.json"), "w") as f:
        json.dump(items, f)
    with open(os.path.join(folder, "files.txt"), "w") as f:
        f.write("\n".join(names) + "\n")
    return 0


def main(argv):
    if argv[1] == "study":
        return study(argv[2], int(argv[3]))
    with open(argv[2], "rb") as f:
        data = f.read()
    ds = read_dataset(DicomBytesIO(data), False, True)
    source = pydicom.dcmread(argv[3])
    for element in ds:
        if element.tag != 0x28130110:
            print("other %08X %s" % (int(element.tag), element.value))
    items = ds[0x28130110].value
    if len(items) != 1:
        print("items %d" % len(items))
        return 0
    item = items[0]
    wanted = {int(e.tag): e for e in source if e.tag.group in GROUPS}
    got = {int(e.tag): e for e in item}
    differ = sorted(set(wanted) ^ set(got))
    for tag in differ:
        print("only in %s: %08X" % ("source" if tag in wanted else "item", tag))
    for tag in sorted(set(wanted) & set(got)):
        if wanted[tag].value != got[tag].value:
            print("value %08X: %r != %r" % (tag, wanted[tag].value, got[tag].value))
    if not differ and all(wanted[t].value == got[t].value for t in wanted):
        print("same")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
