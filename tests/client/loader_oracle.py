#!/usr/bin/python3
"""Oracle of the loader tests, independent of the library.

    loader_oracle.py walk ROOT     every file the folder scan should try, in
                                   visiting order: folders depth first, names
                                   sorted as bytes, links to folders not
                                   followed, unreadable folders passed over,
                                   regular files (links followed) whose
                                   extension from the last point is ".DCM" in
                                   any case
    loader_oracle.py files F...    the given files

Prints one line per file: the path as hex bytes, a tab, and pydicom's SOP
Instance UID ("-" when pydicom cannot read it).
"""
import os
import stat
import sys

import pydicom


def walk(folder, out):
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return
    for name in names:
        path = folder + b"/" + name
        st = os.lstat(path)
        if stat.S_ISDIR(st.st_mode):
            walk(path, out)
            continue
        try:
            st = os.stat(path)
        except OSError:
            continue
        dot = name.rfind(b".")
        if stat.S_ISREG(st.st_mode) and dot >= 0 and name[dot:].upper() == b".DCM":
            out.append(path)


def uid(path):
    try:
        with open(path, "rb") as f:
            return str(pydicom.dcmread(f, stop_before_pixels=True).SOPInstanceUID)
    except Exception:
        return "-"


def main():
    mode = sys.argv[1]
    if mode == "walk":
        files = []
        walk(os.fsencode(sys.argv[2]), files)
    else:
        files = [os.fsencode(a) for a in sys.argv[2:]]
    for f in files:
        print(f.hex() + "\t" + uid(f))


main()
