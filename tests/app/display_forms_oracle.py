#!/usr/bin/python3
"""Oracle of the viewer's attribute texts: pydicom reads a DICOM file and this script
prints, for its top-level elements in tag order, the text the attribute list's
GetString shows for each (the display forms of the viewer's settings):

    dates (DA, DT)      dd/mm/yyyy
    times (TM)          hh:nn:ss
    DS, FL, FD          fixed, 14 significant digits, 6 decimals, "."
    IS and integers     decimal (UL held as a 32-bit signed integer)
    binary (OB, OW, UN) "OB/OW Data <bytes>Byte"; pixel data "Pixel Data <frame bytes>Byte"
    sequences           "Sequence Data" for each item
    texts               as stored

values joined by "\\", trailing blanks and control characters removed.

The VR printed is the viewer's dictionary's: a file of lines "ggggeeee VR" (VRMAP)
gives it; a tag the map lacks prints VR "?". Values are read under the VR the viewer's
reader keeps: UL for group lengths, LO for private creators, in explicit-VR streams the
file's VR unless it is UN, else the dictionary's.

Usage:
    display_forms_oracle.py VRMAP FILE            every element: "gggg eeee VR HEX"
    display_forms_oracle.py VRMAP FILE TAG...     the tags given (ggggeeee): "gggg eeee VR HEX",
                                                  an absent tag with VR "-" and no text
    display_forms_oracle.py --make-many FILE N    writes a data set of N private elements

HEX is the text's Windows-1252 bytes in hex ("" for an empty text).
"""
import os
import struct
import sys

import pydicom
import pydicom.tag
from pydicom.dataelem import DataElement, RawDataElement
from pydicom.dataset import Dataset, FileMetaDataset

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dataset"))
from dump_oracle import da_values, element_bytes, fixed6, split_values, tm_text, to_float, to_int  # noqa: E402

BINARY = {"OB", "OW", "OW_OB", "UNKNOWN", "UN", "OD", "OF", "OL", "OV"}
INTEGERS = {"UL": "I", "US": "H", "SL": "i", "US_SS": "H", "SS": "h"}


def date_text(yyyymmdd):
    if len(yyyymmdd) != 8 or not yyyymmdd.isdigit():
        return yyyymmdd
    return f"{yyyymmdd[6:8]}/{yyyymmdd[4:6]}/{yyyymmdd[0:4]}"


def time_text(tm):
    dicom = tm_text(tm)  # hhnnss.zzz000
    return f"{dicom[0:2]}:{dicom[2:4]}:{dicom[4:6]}"


def signed32(value):
    return value - 2**32 if value >= 2**31 else value


def raw_bytes(ds, tag):
    item = ds.get_item(tag)
    if isinstance(item, RawDataElement):
        return item.value or b""
    return element_bytes(item, item.VR)  # read already (the character set, for one)


def values(ds, tag, vr, little):
    raw = raw_bytes(ds, tag)
    if tag == 0x7FE00010:
        frames = int(ds.get("NumberOfFrames", 1) or 1)
        return [f"Pixel Data {len(raw) // frames}Byte"] * frames if raw else []
    if vr in BINARY:
        return [f"OB/OW Data {len(raw)}Byte"]
    if vr in INTEGERS:
        count = len(raw) // struct.calcsize(INTEGERS[vr])
        got = struct.unpack(("<" if little else ">") + INTEGERS[vr] * count, raw[:count * struct.calcsize(INTEGERS[vr])])
        return [str(signed32(v)) for v in got]
    if vr in ("FL", "FD"):
        fmt = "f" if vr == "FL" else "d"
        count = len(raw) // struct.calcsize(fmt)
        return [fixed6(v) for v in struct.unpack(("<" if little else ">") + fmt * count, raw[:count * struct.calcsize(fmt)])]
    if not raw:
        return []
    if vr == "DA":
        return [date_text(v) for v in da_values(raw)]
    pieces = split_values(raw)
    # an empty value shows as it is stored
    if vr == "TM":
        return [time_text(v) if v.strip() else v for v in pieces]
    if vr == "DT":
        return [date_text(v[0:8]) if v.strip() else v for v in pieces]
    if vr == "IS":
        return [to_int(v) for v in pieces]
    if vr == "DS":
        return [to_float(v) for v in pieces]
    return pieces


def value_vr(ds, tag, dictionary_vr):
    if tag.element == 0:
        return "UL"
    if tag.group % 2 == 1 and 0x10 <= tag.element <= 0xFF:
        return "LO"
    item = ds.get_item(tag)
    file_vr = str(item.VR) if not ds.is_implicit_VR and item.VR is not None else "UN"
    return dictionary_vr if file_vr == "UN" or " " in file_vr else file_vr


def display_text(ds, tag, vr, little):
    vr = value_vr(ds, tag, vr)
    if vr == "SQ":
        texts = ["Sequence Data" for item in ds[tag].value if len(item)]
    else:
        texts = values(ds, tag, vr, little)
    text = "\\".join(texts)
    while text and ord(text[-1]) <= 32:
        text = text[:-1]
    return text


def line(tag, vr, text):
    return f"{tag >> 16:04X} {tag & 0xFFFF:04X} {vr} {text.encode('cp1252', 'replace').hex()}"


def make_many(path, count):
    ds = Dataset()
    made, group = 0, 0x4001
    while made < count:
        for element in range(0x1000, 0x1100):
            if made == count:
                break
            ds.add(DataElement((group << 16) | element, "UN", b"%02X" % (element & 0xFF)))
            made += 1
        group += 2
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = pydicom.uid.ImplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.file_meta.MediaStorageSOPInstanceUID = "1.2.3.4"
    ds.is_little_endian, ds.is_implicit_VR = True, True
    ds.save_as(path, write_like_original=False)


def main():
    if sys.argv[1] == "--make-many":
        make_many(sys.argv[2], int(sys.argv[3]))
        return
    vrs = {}
    with open(sys.argv[1]) as f:
        for entry in f:
            tag, vr = entry.split()
            vrs[int(tag, 16)] = vr
    ds = pydicom.dcmread(sys.argv[2], force=True)
    little = ds.is_little_endian
    out = []
    if len(sys.argv) > 3:
        for arg in sys.argv[3:]:
            tag = pydicom.tag.Tag(int(arg, 16))
            if tag in ds:
                out.append(line(int(tag), vrs.get(int(tag), "?"), display_text(ds, tag, vrs.get(int(tag), "?"), little)))
            else:
                out.append(line(int(tag), "-", ""))
    else:
        for tag in sorted(ds.keys()):
            if tag.element == 0:
                continue  # group lengths outside the meta group are not kept
            vr = vrs.get(int(tag), "?")
            out.append(line(int(tag), vr, display_text(ds, tag, vr, little)))
            if tag == 0x7FE00010:
                break  # nothing after the pixel data is read
    sys.stdout.write("".join(l + "\n" for l in out))


if __name__ == "__main__":
    main()
