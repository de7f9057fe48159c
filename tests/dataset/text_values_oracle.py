"""Prints pydicom's reading of every DS, IS, DA, TM and DT value in its test files.

One line per element: VR, the raw value bytes in hex, then pydicom's values
joined by "|" (DS as repr(float), IS as int, DA yyyymmdd, TM hhmmss.ffffff,
DT yyyymmddhhmmss.ffffff; "?" where pydicom cannot read the value, "-" for an
empty value), then the file and tag.  Lines are unique per (VR, bytes).
"""
import os
import sys
import warnings

import pydicom
from pydicom import config, values
from pydicom.dataelem import RawDataElement
from pydicom.datadict import dictionary_VR

config.datetime_conversion = True
warnings.simplefilter("ignore")
try:
    import logging
    logging.getLogger("pydicom").setLevel(logging.CRITICAL)
except Exception:
    pass

VRS = ("DS", "IS", "DA", "TM", "DT")


def norm(vr, v):
    if v is None or v == "":
        return "-"
    if isinstance(v, str):
        return "?"  # pydicom kept the text: it could not read it
    if vr == "DS":
        return repr(float(v))
    if vr == "IS":
        return str(int(v))
    if vr == "DA":
        return f"{v.year:04}{v.month:02}{v.day:02}"
    if vr == "TM":
        return f"{v.hour:02}{v.minute:02}{v.second:02}.{v.microsecond:06}"
    if vr == "DT":
        return (f"{v.year:04}{v.month:02}{v.day:02}{v.hour:02}{v.minute:02}"
                f"{v.second:02}.{v.microsecond:06}")
    return "?"


def piece(vr, raw):
    """pydicom's reading of one value's bytes."""
    try:
        v = values.convert_value(vr, RawDataElement(0, vr, len(raw), raw, 0, True, True))
    except Exception:
        return "?"
    if isinstance(v, (list, tuple)) or hasattr(v, "__getitem__") and not isinstance(v, str):
        return "?"
    return norm(vr, v)


def walk(ds, path, seen, out):
    for tag in list(ds.keys()):
        try:
            raw = ds.get_item(tag)
        except Exception:
            continue
        vr = getattr(raw, "VR", None)
        if vr is None or vr == "UN":
            try:
                vr = dictionary_VR(tag)
            except Exception:
                vr = None
        if vr == "SQ":
            try:
                for item in ds[tag].value:
                    walk(item, path, seen, out)
            except Exception:
                pass
            continue
        if vr not in VRS:
            continue
        data = raw.value if isinstance(raw, RawDataElement) else None
        if not isinstance(data, bytes):
            continue
        key = (vr, data)
        if key in seen:
            continue
        seen.add(key)
        # pydicom splits at backslashes and reads each piece
        texts = [norm(vr, None) if p.strip(b" \0") == b"" else piece(vr, p)
                 for p in data.split(b"\\")]
        out.append(f"{vr}\t{data.hex()}\t{'|'.join(texts)}\t{path}\t{tag}")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(pydicom.__file__), "data", "test_files")
    seen = set()
    out = []
    for dirpath, _, files in sorted(os.walk(root)):
        for name in sorted(files):
            path = os.path.join(dirpath, name)
            try:
                ds = pydicom.dcmread(path, force=True)
            except Exception:
                continue
            for part in (getattr(ds, "file_meta", None), ds):
                if part is not None:
                    try:
                        walk(part, os.path.relpath(path, root), seen, out)
                    except Exception:
                        pass
    print("\n".join(out))


if __name__ == "__main__":
    main()
