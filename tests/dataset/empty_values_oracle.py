#!/usr/bin/python3
"""Text blocks with empty values, written and read by pydicom.

    empty_values_oracle.py make FILE SYNTAX   SYNTAX "implicit" or "explicit": writes a
        file whose Referenced Image Sequence (0008,1140) holds one item per case of
        CASES below (one element each) and whose Image Type is the Siemens block
    empty_values_oracle.py values FILE        one line per element in file order (group
        lengths left out), the elements of items where their sequence stands:
        "gggg,eeee<TAB>raw hex<TAB>count<TAB>value hex<TAB>value hex..." with pydicom's
        values (MultiValue, empty strings kept; DA split at "-")
    empty_values_oracle.py raw FILE           the same lines without the values:
        "gggg,eeee<TAB>raw hex", the value bytes exactly as stored
"""
import sys

import warnings

import pydicom
from pydicom.dataelem import DataElement, RawDataElement
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian

SIEMENS = "DERIVED\\SECONDARY\\MPR\\CSA MPR\\\\CSAPARALLEL\\M\\ND\\NORM"

# (tag, VR, block as written before padding)
CASES = [
    (0x00080008, "CS", "A\\B"),
    (0x00080008, "CS", "\\A"),
    (0x00080008, "CS", "A\\"),
    (0x00080008, "CS", "\\"),
    (0x00080008, "CS", "A\\\\B"),
    (0x00080008, "CS", "\\\\\\"),
    (0x00080008, "CS", "ORIGINAL\\\\\\PRIMARY"),
    (0x00100010, "PN", "DOE^JOHN\\\\"),
    (0x00200037, "DS", "1\\\\0\\0\\1\\0"),
    (0x00281052, "DS", "\\-1024"),
    (0x00200013, "IS", "7\\\\"),
    (0x00080020, "DA", "20010101-"),
    (0x00080020, "DA", "-20010101"),
    (0x00080020, "DA", "20010101--20020202"),
    (0x00080030, "TM", "101010\\\\"),
]


def make(path, syntax):
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.4"
    ds.SOPInstanceUID = "1.2.826.0.1.3680043.8.498.35.1"
    ds.add(DataElement(0x00080008, "CS", SIEMENS))
    items = []
    for tag, vr, block in CASES:
        item = Dataset()
        item.add(DataElement(tag, vr, block))
        items.append(item)
    ds.ReferencedImageSequence = items
    ds.Modality = "MR"
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ImplicitVRLittleEndian if syntax == "implicit" else ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_implicit_VR = syntax == "implicit"
    ds.is_little_endian = True
    ds.preamble = b"\0" * 128
    ds.save_as(path, write_like_original=False)


def elements(ds):
    """(tag, stored bytes, element) of every element but sequences, in file order."""
    out = []
    for tag in ds.keys():
        raw = ds.get_item(tag)
        data = raw.value if isinstance(raw, RawDataElement) else b""
        elem = ds[tag]
        if elem.VR == "SQ":
            for item in elem.value:
                out.extend(elements(item))
        else:
            out.append((tag, data or b"", elem))
    return out


def value_list(elem):
    value = elem.value
    if elem.VR == "DA":
        text = value if isinstance(value, str) else "\\".join(str(v) for v in value)
        return text.split("-")
    if value is None or value == "":
        return []
    if isinstance(value, (str, bytes)) or not hasattr(value, "__iter__"):
        value = [value]
    # IS and DS keep the text they were read from
    return [v.original_string if isinstance(getattr(v, "original_string", None), str) else str(v) for v in value]


def main():
    warnings.simplefilter("ignore")
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "make":
        make(path, sys.argv[3])
        return
    ds = pydicom.dcmread(path, force=True)
    lines = []
    for tag, data, elem in elements(ds):
        if tag.element == 0:
            continue  # group lengths: a writer's choice
        head = f"{tag.group:04x},{tag.element:04x}\t{data.hex()}"
        if mode == "values":
            values = value_list(elem)
            head += "\t" + str(len(values)) + "".join("\t" + v.encode("latin-1").hex() for v in values)
        lines.append(head)
    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
