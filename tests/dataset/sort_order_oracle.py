#!/usr/bin/python3
"""Sort-order oracle: writes small data sets with chosen Series, Instance and
Acquisition Numbers, Slice Locations, dates and times into OUTDIR (f00.dcm,
f01.dcm, ... in reading order) and prints, for each stack order, the file
names in the order Python's stable sort gives with tuple keys:

  order n f.. f.. ...
  heads n f.. f..     (series heads of that sorted list)

  series n UID f.. f..  (the members of each series with a UID, in that order)

Keys: Series Number first, then Study and Series Instance UID (ordinal), then
the order's keys (absent keys after present ones), then SOP Instance UID;
equal keys keep the reading order."""
import datetime
import os
import sys

import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

# uid, study uid, series uid, series, instance, acquisition, slice location, acq date, acq time, content time
# Series 1.2.0, 1.2.2 and 1.2.5 share Series Number 1 (1.2.5 in another study) and
# interleave in every key; 1.2.4 shares Series Number 2 with 1.2.1.
CASES = [
    ("1.9.5", "1.3.1", "1.2.1", 2, 5, 0, 10.0, "20200102", "101500", "101501"),
    ("1.9.7", "1.3.1", "1.2.2", 1, 7, 0, -5.0, "20200101", "101500", "090000"),
    ("1.9.3", "1.3.1", "1.2.2", 1, 3, 0, 0.0, None, "080000", "070000"),
    ("1.9.20", "1.3.1", "1.2.2", 1, 3, 2, None, "20200101", None, "120000"),
    ("1.9.11", "1.3.1", "1.2.2", 1, 3, 1, 0.0, "20200101", "101500", "085959.5"),
    ("1.9.10", "1.3.1", "1.2.2", 1, 3, 1, 2.5, "20200101", "101500", None),
    ("1.9.4", "1.3.1", "", 3, 1, 0, 7.25, None, None, None),
    ("1.9.4", "1.3.1", "", 3, 1, 0, 7.25, None, None, None),
    ("1.9.40", "1.3.1", "", 3, 0, 0, -7.25, "20191231", "235959", "000000"),
    ("1.9.2", "1.3.1", "1.2.1", 2, 5, 0, 10.0, "20200102", "101500", "101500"),
    ("1.9.30", "1.3.1", "1.2.3", 0, 2, 0, None, "19991231", "000001", None),
    ("1.9.31", "1.3.1", "1.2.3", 0, 1, 0, -100.0, "19991231", "000000", "000002"),
    ("1.9.50", "1.3.1", "1.2.0", 1, 1, 0, -2.5, "20200101", "090000", "090000"),
    ("1.9.51", "1.3.1", "1.2.0", 1, 4, 0, 1.0, "20200101", "101500", "085959"),
    ("1.9.52", "1.3.1", "1.2.0", 1, 8, 0, 30.0, "20200101", "110000", "110000"),
    ("1.9.60", "1.3.0", "1.2.5", 1, 6, 0, -10.0, "20200101", "100000", "100000"),
    ("1.9.61", "1.3.0", "1.2.5", 1, 2, 0, 5.0, "20200101", "080000", "080000"),
    ("1.9.70", "1.3.1", "1.2.4", 2, 1, 0, 12.0, "20200102", "090000", "090000"),
]


def write(path, case):
    uid, study_uid, series_uid, series, instance, acq, loc, date, time, content = case
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.file_meta.MediaStorageSOPInstanceUID = uid
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.SOPInstanceUID = uid
    ds.Modality = "OT"
    ds.StudyInstanceUID = study_uid
    if series_uid:
        ds.SeriesInstanceUID = series_uid
    ds.SeriesNumber = series
    ds.InstanceNumber = instance
    ds.AcquisitionNumber = acq
    if loc is not None:
        ds.SliceLocation = loc
    if date is not None:
        ds.AcquisitionDate = date
    if time is not None:
        ds.AcquisitionTime = time
    if content is not None:
        ds.ContentTime = content
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)


def seconds(tm):
    t = datetime.datetime.strptime(tm.split(".")[0], "%H%M%S")
    frac = float("0." + tm.split(".")[1]) if "." in tm else 0.0
    return t.hour * 3600 + t.minute * 60 + t.second + frac


def opt(value):
    return (0, value) if value is not None else (1, 0)


def key(order, case):
    uid, study_uid, series_uid, series, instance, acq, loc, date, time, content = case
    date_v = datetime.datetime.strptime(date, "%Y%m%d").toordinal() if date else None
    time_v = seconds(time) if time else None
    content_v = seconds(content) if content else None
    if order == 1:
        keys = (opt(loc),)
    elif order == 2:
        keys = (opt(-loc if loc is not None else None),)
    elif order == 3:
        keys = (opt(date_v), opt(time_v), opt(content_v))
    elif order == 4:
        keys = (opt(date_v), opt(time_v))
    else:
        keys = ((0, instance), (0, acq))
    return (series, study_uid, series_uid) + keys + (uid,)


def heads(order_list):
    found, uid, number = [], "", 0
    for i in order_list:
        series_uid, series = CASES[i][2], CASES[i][3]
        if series_uid:
            if series_uid != uid:
                uid = series_uid
                found.append(i)
        elif series != number:
            number = series
            found.append(i)
    return found


def main(outdir):
    names = []
    for i, case in enumerate(CASES):
        names.append("f%02d.dcm" % i)
        write(os.path.join(outdir, names[-1]), case)
    for order in range(5):
        ranked = sorted(range(len(CASES)), key=lambda i: key(order, CASES[i]))
        print("order", order, " ".join(names[i] for i in ranked))
        print("heads", order, " ".join(names[i] for i in heads(ranked)))
        for series_uid in sorted({c[2] for c in CASES if c[2]}):
            members = [names[i] for i in ranked if CASES[i][2] == series_uid]
            print("series", order, series_uid, " ".join(members))


if __name__ == "__main__":
    main(sys.argv[1])
