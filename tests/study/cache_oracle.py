"""Oracle of the local study cache's tests.

make FOLDER FILES.json: writes one DICOM file (explicit VR little endian) per entry of
    the list in FILES.json, {"file": name, "elements": {keyword: value}}; a value of null
    leaves the element out.
rows FILE.DDB: reads a data file as a bare implicit VR little-endian data set and prints
    its field names (2813,0100) on one line joined by "|", then one line per row of
    (2813,0110): NAME=text for each value item, joined by "|" (NAME alone: no value or an
    empty one).
"""
import json
import os
import sys

from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "net"))
import appserver  # noqa: E402


def make(folder, wanted):
    for entry in json.load(open(wanted)):
        ds = Dataset()
        for keyword, value in entry["elements"].items():
            if value is not None:
                setattr(ds, keyword, value)
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
        meta.MediaStorageSOPInstanceUID = entry["elements"].get("SOPInstanceUID") or "1.2.3"
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds.file_meta = meta
        ds.SOPClassUID = meta.MediaStorageSOPClassUID
        ds.is_little_endian = True
        ds.is_implicit_VR = False
        ds.save_as(os.path.join(folder, entry["file"]), write_like_original=False)


def value_text(item):
    for tag in (appserver.V_MEMO, appserver.V_INTEGER, appserver.V_DECIMAL, appserver.V_DATETIME,
                appserver.V_DATE, appserver.V_TIME, appserver.V_BLOB):
        if tag in item:
            value = item[tag].value
            if value is None:
                return ""
            if isinstance(value, bytes):
                return value.decode("latin-1")
            return str(value)
    return None


def rows(path):
    ds = appserver.decode(open(path, "rb").read())
    print("|".join(appserver.text(d, appserver.F_NAME) for d in ds[appserver.DEFINES].value))
    for row in ds[appserver.ALL_DATA].value:
        if appserver.A_RECORD not in row:
            continue
        values = []
        for v in row[appserver.A_RECORD].value:
            text = value_text(v)
            values.append(appserver.text(v, appserver.F_NAME) + ("=" + text if text else ""))
        print("|".join(values))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        rows(sys.argv[2])
