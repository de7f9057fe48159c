#!/usr/bin/python3
"""usage: empty_items_fixtures.py FOLDER | empty_items_fixtures.py --read FILE...
Writes bare Explicit VR Little Endian data sets with pydicom, one per way of writing the
lengths (sequence and items defined or undefined): (0008,1115) holding an empty item, an
item with Series Instance UID 1.2.3 and another empty item, then Patient Name AFTER.
Prints each file's name and the number of items pydicom reads back from it.
--read prints, for each Part 10 FILE, its name and each item of (0008,1115) as pydicom
reads it: "undefined" or "defined" (its length form) and its number of elements, then
Patient Name."""
import os
import sys

import pydicom

from pydicom.dataset import Dataset
from pydicom.filebase import DicomBytesIO
from pydicom.filereader import read_dataset
from pydicom.filewriter import write_dataset
from pydicom.sequence import Sequence


def read(path):
    # a data set without SOP Class UID is saved under the directory class: read it as a file
    pydicom.filereader.DicomDir = pydicom.dataset.FileDataset
    ds = pydicom.dcmread(path)
    items = ["%s:%d" % ("undefined" if item.is_undefined_length_sequence_item else "defined", len(item))
             for item in ds.ReferencedSeriesSequence]
    print(os.path.basename(path), " ".join(items), ds.PatientName)


def main(folder):
    for sequence_undefined in (False, True):
        for items_undefined in (False, True):
            ds = Dataset()
            full = Dataset()
            full.SeriesInstanceUID = "1.2.3"
            items = [Dataset(), full, Dataset()]
            for item in items:
                item.is_undefined_length_sequence_item = items_undefined
            ds.ReferencedSeriesSequence = Sequence(items)
            ds["ReferencedSeriesSequence"].is_undefined_length = sequence_undefined
            ds.PatientName = "AFTER"
            out = DicomBytesIO()
            out.is_little_endian, out.is_implicit_VR = True, False
            write_dataset(out, ds)
            name = "seq-%s-items-%s" % ("undefined" if sequence_undefined else "defined",
                                         "undefined" if items_undefined else "defined")
            with open(os.path.join(folder, name), "wb") as f:
                f.write(out.getvalue())
            back = read_dataset(DicomBytesIO(out.getvalue()), False, True)
            print(name, len(back.ReferencedSeriesSequence))
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "--read":
        for name in sys.argv[2:]:
            read(name)
        sys.exit(0)
    sys.exit(main(sys.argv[1]))
