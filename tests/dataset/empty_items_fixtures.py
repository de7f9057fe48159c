#!/usr/bin/python3
"""usage: empty_items_fixtures.py FOLDER
Writes bare Explicit VR Little Endian data sets with pydicom, one per way of writing the
lengths (sequence and items defined or undefined): (0008,1115) holding an empty item, an
item with Series Instance UID 1.2.3 and another empty item, then Patient Name AFTER.
Prints each file's name and the number of items pydicom reads back from it."""
import os
import sys

from pydicom.dataset import Dataset
from pydicom.filebase import DicomBytesIO
from pydicom.filereader import read_dataset
from pydicom.filewriter import write_dataset
from pydicom.sequence import Sequence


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
    sys.exit(main(sys.argv[1]))
