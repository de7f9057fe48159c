#!/usr/bin/python3
"""Hostile inputs for the reader, made by byte surgery on pydicom's test files.

hostile_read_fixtures.py FOLDER
    Writes one file (or folder, FIFO, link) per case into FOLDER, named after
    the case; the test that runs vistrel-dump over them holds what each one
    must give.
"""
import os
import struct
import sys

from pydicom.data import get_testdata_file


def source(name):
    with open(get_testdata_file(name), "rb") as f:
        return f.read()


def at(data, pattern):
    i = data.find(pattern)
    if i < 0:
        sys.exit("pattern not found: " + pattern.hex())
    return i


def replaced(data, offset, new, old_length):
    return data[:offset] + new + data[offset + old_length:]


def explicit_short(tag_group, tag_element, vr, value):
    return struct.pack("<HH", tag_group, tag_element) + vr + struct.pack("<H", len(value)) + value


def main():
    out = sys.argv[1]
    files = {}
    ct = source("CT_small.dcm")

    # (0028,0010) US of length 3: the read stops there
    rows = at(ct, b"\x28\x00\x10\x00US\x02\x00")
    files["rows_length_3.dcm"] = replaced(ct, rows + 6, b"\x03\x00", 2)

    # native pixel data OW of undefined length: no item follows
    pixels = at(ct, b"\xe0\x7f\x10\x00OW\x00\x00")
    files["native_pixels_undefined.dcm"] = replaced(ct, pixels + 8, b"\xff\xff\xff\xff", 4)

    # a text element of undefined length (implicit VR): (0010,0010) Patient's Name
    mr = source("MR_small_implicit.dcm")
    name = at(mr, b"\x10\x00\x10\x00")
    files["text_undefined.dcm"] = replaced(mr, name + 4, b"\xff\xff\xff\xff", 4)

    # rtplan cut at an element boundary inside its first item, and inside the
    # header of that element
    plan = source("rtplan.dcm")
    item = at(plan, b"\xfe\xff\x00\xe0")
    first_length = struct.unpack("<I", plan[item + 12:item + 16])[0]
    files["cut_in_sequence.dcm"] = plan[:item + 16 + first_length]
    files["cut_in_header.dcm"] = plan[:item + 8 + 3]

    # encapsulated frames under a Number of Frames of a million: the fragments
    # behind the offset table are no offset tables
    rle = source("SC_rgb_rle_2frame.dcm")
    frames = at(rle, b"\x28\x00\x08\x00IS\x02\x002 ")
    files["frames_million.dcm"] = replaced(rle, frames, explicit_short(0x0028, 0x0008, b"IS", b"1000000 "), 10)

    # not DICOM: empty, zeros
    files["empty.dcm"] = b""
    files["zeros.dcm"] = bytes(65536)

    # a transfer syntax UID of 64 KB (its meta group length follows it)
    uid = at(ct, b"\x02\x00\x10\x00UI")
    old_length = struct.unpack("<H", ct[uid + 6:uid + 8])[0]
    long_uid = b"1.2." + b"3" * 65000
    meta = replaced(ct, uid, explicit_short(0x0002, 0x0010, b"UI", long_uid), 8 + old_length)
    group_length = at(meta, b"\x02\x00\x00\x00UL\x04\x00")
    old_group = struct.unpack("<I", meta[group_length + 8:group_length + 12])[0]
    files["long_uid.dcm"] = replaced(meta, group_length + 8,
                                     struct.pack("<I", old_group + len(long_uid) - old_length), 4)

    # VR letters replaced by a line break and a control character
    modality = at(ct, b"\x08\x00\x60\x00CS")
    files["vr_line_break.dcm"] = replaced(ct, modality + 4, b"\n\x01", 2)

    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    # names that are no regular files
    os.mkdir(os.path.join(out, "folder.dcm"))
    os.mkfifo(os.path.join(out, "fifo.dcm"))
    os.symlink("fifo.dcm", os.path.join(out, "fifo_link.dcm"))
    os.symlink("/dev/zero", os.path.join(out, "device_link.dcm"))


main()
