#!/usr/bin/python3
"""Oracle for DICOMDIR files: loads the file set with pydicom's FileSet and
prints one line per instance, its record path from the root:

    PATIENT key / STUDY key / SERIES key / IMAGE key  referenced/file/id

Usage: dicomdir_oracle.py DICOMDIR
"""
import sys

from pydicom.fileset import FileSet


def main():
    fs = FileSet(sys.argv[1])
    for inst in fs:
        chain = list(reversed(list(inst.node.reverse())))
        ref = "/".join(inst.node._record.ReferencedFileID) if "ReferencedFileID" in inst.node._record else ""
        print(" / ".join(f"{n.record_type} {n.key}" for n in chain) + "  " + ref)


if __name__ == "__main__":
    main()
