#!/usr/bin/python3
"""The data sets a start-up scan of FOLDER shows, in soInstanceNumber order, by pydicom:
every file named *.dcm in any case that pydicom reads as Part 10, less presentation
states (Modality PR). One line per data set: SOP Instance UID.
The order: Series Number, Study and Series Instance UID, Instance Number, Acquisition
Number (0 when absent), then the SOP Instance UID.
usage: load_order_oracle.py FOLDER"""
import os, sys
import pydicom

def number(ds, keyword):
    value = ds.get(keyword)
    try:
        return int(value) if value not in (None, "") else 0
    except (TypeError, ValueError):
        return 0

rows = []
for root, dirs, names in os.walk(sys.argv[1]):
    for name in names:
        if not name.lower().endswith(".dcm"):
            continue
        try:
            ds = pydicom.dcmread(os.path.join(root, name))
        except Exception:
            continue
        if str(ds.get("Modality", "")).strip() == "PR":
            continue
        rows.append((number(ds, "SeriesNumber"), str(ds.get("StudyInstanceUID", "")),
                     str(ds.get("SeriesInstanceUID", "")), number(ds, "InstanceNumber"),
                     number(ds, "AcquisitionNumber"), str(ds.SOPInstanceUID)))
for row in sorted(rows):
    print(row[-1])
