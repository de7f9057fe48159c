#!/usr/bin/python3
"""Files with standard tags beyond the library's own dictionary, made by pydicom.

    standard_tags_oracle.py make FILE SYNTAX   SYNTAX "implicit" or "explicit": Other
        Patient IDs Sequence (0010,1002) with two items, Timezone Offset From UTC
        (0008,0201), an overlay of group 600A and a curve of group 5002 (repeating
        groups the library's table lacks) beside tags it holds; the explicit file
        writes (0008,0201) as LO, not the standard's SH
    standard_tags_oracle.py junk FILE          implicit VR: (0010,1002) and (0008,1140),
        sequences by the dictionary, hold bytes that are no items
    standard_tags_oracle.py names FILE         "gggg,eeee keyword" for every element,
        items included, in file order
"""
import struct
import sys

import pydicom
from pydicom import datadict
from pydicom.dataelem import DataElement
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian


def id_item(value, issuer, kind):
    item = Dataset()
    item.PatientID = value
    item.IssuerOfPatientID = issuer
    item.TypeOfPatientID = kind
    return item


def save(ds, path, implicit):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ImplicitVRLittleEndian if implicit else ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_implicit_VR = implicit
    ds.is_little_endian = True
    ds.preamble = b"\0" * 128
    ds.save_as(path, write_like_original=False)


def base():
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.SOPInstanceUID = "1.2.826.0.1.3680043.8.498.35.4"
    ds.PatientName = "DOE^JANE"
    ds.PatientID = "P-1"
    return ds


def make(path, syntax):
    implicit = syntax == "implicit"
    ds = base()
    ds.add(DataElement(0x00080201, "SH" if implicit else "LO", "+0100"))
    ds.OtherPatientIDsSequence = [id_item("OTHER-1", "HOSPITAL A", "TEXT"), id_item("OTHER-2", "HOSPITAL B", "RFID")]
    ds.add(DataElement(0x50020005, "US", 1))
    ds.add(DataElement(0x50020022, "LO", "CURVE"))
    ds.add(DataElement(0x600A0010, "US", 4))
    ds.add(DataElement(0x600A0011, "US", 8))
    ds.add(DataElement(0x600A0022, "LO", "OVERLAY"))
    save(ds, path, implicit)


def junk(path):
    ds = base()
    # the values below are written as the bytes they are, whatever the dictionary says
    ds.add(DataElement(0x00081140, "OB", b"ABCDEFGHIJKL"))
    ds.add(DataElement(0x00101002, "OB", struct.pack("<HHI", 0x0010, 0x0020, 4) + b"X-1 "))
    ds.EthnicGroup = "AFTER"  # (0010,2160), read after the junk
    save(ds, path, True)


def names(path):
    ds = pydicom.dcmread(path)

    def walk(d, out):
        for elem in d:
            out.append(f"{elem.tag.group:04x},{elem.tag.element:04x} {datadict.get_entry(elem.tag)[4]}")
            if elem.VR == "SQ":
                for item in elem.value:
                    walk(item, out)
    out = []
    walk(ds, out)
    sys.stdout.write("".join(line + "\n" for line in out))


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "make":
        make(path, sys.argv[3])
    elif mode == "junk":
        junk(path)
    else:
        names(path)


if __name__ == "__main__":
    main()
