#!/usr/bin/python3
"""usage: file_pdu_oracle.py item DATASET SOURCE
Reads DATASET (a bare Explicit VR Little Endian data set, as a file PDU carries it) with
pydicom and compares the one item of its (2813,0110) with the elements of SOURCE (a
DICOM file) in groups 0008, 0010, 0018, 0020 and 0028: prints "same" or what differs.
Prints the other top-level elements of DATASET as "other GGGGEEEE VALUE" lines."""
import sys

import pydicom
from pydicom.filebase import DicomBytesIO
from pydicom.filereader import read_dataset

GROUPS = {0x0008, 0x0010, 0x0018, 0x0020, 0x0028}


def main(argv):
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
