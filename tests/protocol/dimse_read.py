#!/usr/bin/python3
"""Reads command sets written as bare implicit VR little-endian data sets, one file a set,
and prints pydicom's reading: for each FOLDER/NAME.dcm a line "== NAME", then a line
"gggg,eeee VR value" per element after the group length, and a line "length ok" when
(0000,0000) equals the byte count after it ("length N M" otherwise).

usage: dimse_read.py FOLDER
"""
import os
import sys

import pydicom


def main(folder):
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".dcm"):
            continue
        path = os.path.join(folder, name)
        ds = pydicom.dcmread(path, force=True)
        print("== " + name[:-4])
        for elem in ds:
            if elem.tag == 0x00000000:
                continue
            value = elem.value
            if isinstance(value, bytes):
                value = value.rstrip(b"\0 ").decode("latin-1")
            print("%04x,%04x %s %s" % (elem.tag.group, elem.tag.element, elem.VR, str(value).strip()))
        length = ds[0x00000000].value if 0x00000000 in ds else -1
        after = os.path.getsize(path) - 12
        print("length ok" if length == after else "length %d %d" % (length, after))


if __name__ == "__main__":
    main(sys.argv[1])
