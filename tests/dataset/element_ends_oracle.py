#!/usr/bin/python3
"""Where a Part 10 file can end whole, as pydicom reads it.

element_ends_oracle.py FILE
    Prints the offset at which the data set begins, then the offset behind each
    top-level element of the data set, one a line; the line of the pixel data
    element ends in " pixels".
"""
import sys

from pydicom.filereader import _read_file_meta_info, data_element_generator


def main():
    with open(sys.argv[1], "rb") as fp:
        fp.read(128)
        if fp.read(4) != b"DICM":
            sys.exit("not a Part 10 file")
        syntax = _read_file_meta_info(fp).TransferSyntaxUID
        print(fp.tell())
        for element in data_element_generator(fp, syntax.is_implicit_VR, syntax.is_little_endian):
            print(fp.tell(), "pixels" if element.tag == 0x7FE00010 else "")


main()
