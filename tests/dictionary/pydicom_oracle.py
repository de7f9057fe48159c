#!/usr/bin/python3
"""Facts from pydicom for the dictionary tests, one per line.

  tags        every tag of pydicom's test files (file meta, data set, items)
  dictionary  tag and representation of every entry of pydicom's dictionary
              (repeating groups expanded to their even groups)
  uids        every UID text pydicom knows
"""
import os
import warnings
import sys

import pydicom
from pydicom import _dicom_dict, _uid_dict

TEST_FILES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"


def walk(ds, out):
    for elem in ds:
        out.add(int(elem.tag))
        if elem.VR == "SQ":
            for item in elem.value or []:
                walk(item, out)


def tags():
    warnings.simplefilter("ignore")
    found = set()
    for root, _, names in os.walk(TEST_FILES):
        for name in sorted(names):
            try:
                ds = pydicom.dcmread(os.path.join(root, name), force=True)
                if getattr(ds, "file_meta", None):
                    walk(ds.file_meta, found)
                walk(ds, found)
            except Exception:
                continue
    for t in sorted(found):
        print("%08X" % t)


def dictionary():
    for tag, entry in sorted(_dicom_dict.DicomDictionary.items()):
        print("%08X %s" % (tag, entry[0].replace(" ", "_")))
    for mask, entry in sorted(_dicom_dict.RepeatersDictionary.items()):
        if len(mask) != 8 or mask[2:4].lower() != "xx" or "x" in mask[4:].lower():
            continue
        for low in range(0, 0x100, 2):
            print("%s%02X%s %s" % (mask[:2], low, mask[4:], entry[0].replace(" ", "_")))


def uids():
    for uid in sorted(_uid_dict.UID_dictionary):
        print(uid)


if __name__ == "__main__":
    {"tags": tags, "dictionary": dictionary, "uids": uids}[sys.argv[1]]()
