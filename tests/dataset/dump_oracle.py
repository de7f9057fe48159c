#!/usr/bin/python3
"""Oracle for vistrel-dump: reads a DICOM file with pydicom and prints the same
normalised dump, one element per line in stored order:

    (gggg,eeee) VR value[\\value...]

Text values are cut at their first zero byte and trailing blanks are dropped;
IS, DS, FL, FD, DA, TM and DT are printed in the DICOM text forms the library
writes (DS/FL/FD fixed with 6 decimals, TM hhmmss.fff000, ...); binary values
as "<N bytes>"; pixel data as "<pixel data: N frames>"; sequence items as an
"(fffe,e000) item" line with their elements two spaces deeper.

Rules of the library's reading applied here as well: group lengths outside the
meta group are not kept, empty items are dropped, and nothing after the pixel
data is read. Usage: dump_oracle.py FILE
"""
import struct
import sys
from decimal import Decimal, ROUND_HALF_UP

import pydicom
from pydicom.dataelem import RawDataElement
from pydicom.encaps import generate_pixel_data_fragment
from pydicom.filebase import DicomBytesIO

TEXT_VRS = {"AE", "AS", "CS", "LO", "LT", "PN", "SH", "ST", "UI", "UT", "UC", "UR"}
BINARY_VRS = {"OB", "OW", "UN", "OD", "OF", "OL", "OV", "SV", "UV"}
FIXED = {"UL": ("I", 4), "SL": ("i", 4), "US": ("H", 2), "SS": ("h", 2),
         "FL": ("f", 4), "FD": ("d", 8)}
AMBIGUOUS = {"US or SS": "US", "OB or OW": "OW", "US or OW": "US",
             "US or SS or OW": "US"}


def fixed6(value):
    """DS text: 18 significant digits first, then half away from zero at 6 decimals."""
    if value != value or value in (float("inf"), float("-inf")):
        return "0.000000"
    d = Decimal(f"{value:.17e}")
    if d != 0:
        # 14 significant digits first
        exponent = d.adjusted() - 13
        d = d.quantize(Decimal(1).scaleb(exponent), rounding=ROUND_HALF_UP)
    d = d.quantize(Decimal("0.000001"), rounding=ROUND_HALF_UP)
    text = f"{d:f}"
    return "0.000000" if text == "-0.000000" else text


def texts(raw):
    block = raw.split(b"\x00", 1)[0].decode("latin-1")
    return block.split("\\")


def split_values(raw):
    """Values of a text block: every piece, empty ones included."""
    return texts(raw)


def to_int(text):
    """IS: a text that is no integer is shown as read."""
    try:
        value = int(text.strip(), 10)
        return str(value) if -2**31 <= value < 2**31 else text.rstrip(" ")
    except ValueError:
        return text.rstrip(" ")


def to_float(text):
    try:
        value = float(text.strip())
        if value != value or value in (float("inf"), float("-inf")):
            return text.rstrip(" ")
        return fixed6(value)
    except ValueError:
        return text.rstrip(" ")


def digits(text, start, count):
    part = text[start:start + count].strip()
    return int(part) if part.isdigit() else 0


def tm_text(text):
    if ":" in text:
        h, m = digits(text, 0, 2), digits(text, 3, 2)
        s = digits(text, 6, 2)
        frac = text.split(".", 1)[1][:3] if "." in text else ""
        ms = int(frac.ljust(3, "0")) if frac.isdigit() else 0
    else:
        h, m = digits(text, 0, 2), digits(text, 2, 2)
        s = digits(text, 4, 2) if len(text) >= 5 else 0
        frac = text[7:10].strip() if len(text) >= 8 else ""
        ms = int(frac.ljust(3, "0")) if frac.isdigit() else 0
    return f"{h:02d}{m:02d}{s:02d}.{ms:03d}000"


def da_values(raw):
    text = raw.split(b"\x00", 1)[0].decode("latin-1")
    if text and len(text) % 8 == 0 and "-" not in text and "\\" not in text:
        if text.strip() != text:
            return []
        return [text[i:i + 8] for i in range(0, len(text), 8)]
    pieces = text.split("-")
    out = []
    for p in pieces:
        p = p.strip()
        if len(p) == 10 and p[4] == "." and p[7] == ".":
            p = p.replace(".", "")
        out.append(p)
    return out


def dt_text(text):
    ms = digits(text, 15, 3) if len(text) > 16 else 0
    return (f"{digits(text, 0, 4):04d}{digits(text, 4, 2):02d}{digits(text, 6, 2):02d}"
            f"{digits(text, 8, 2):02d}{digits(text, 10, 2):02d}{digits(text, 12, 2):02d}"
            f".{ms:03d}000")


def fixed_values(vr, raw, little):
    fmt, size = FIXED[vr]
    count = len(raw) // size
    values = struct.unpack(("<" if little else ">") + fmt * count, raw[:count * size])
    if vr in ("FL", "FD"):
        return [fixed6(v) for v in values]
    return [str(v) for v in values]


def value_text(vr, raw, little):
    if vr in FIXED:
        return "\\".join(fixed_values(vr, raw, little))
    if vr == "AT":
        count = len(raw) // 4
        words = struct.unpack(("<" if little else ">") + "H" * (2 * count), raw[:4 * count])
        return "\\".join(f"{words[2 * i]:04x}{words[2 * i + 1]:04x}" for i in range(count))
    if vr in BINARY_VRS:
        return f"<{len(raw)} bytes>"
    if vr == "DA":
        return "\\".join(da_values(raw))
    values = split_values(raw)
    if vr == "IS":
        return "\\".join(to_int(v) for v in values)
    if vr == "DS":
        return "\\".join(to_float(v) for v in values)
    # an empty value is shown empty
    if vr == "TM":
        return "\\".join(tm_text(v) if v.strip() else "" for v in values)
    if vr == "DT":
        return "\\".join(dt_text(v) if v.strip() else "" for v in values)
    return "\\".join(v.rstrip(" ") for v in values)


def pixel_frames(ds, raw, encapsulated):
    item = ds.get_item(0x00280008)
    frames = 1
    if item is not None:
        nf = item.value if isinstance(item.value, bytes) else element_bytes(item, "IS")
        text = to_int(split_values(nf)[0]) if nf else "1"
        frames = int(text) if text.lstrip("-").isdigit() else 0
    if encapsulated:
        fp = DicomBytesIO(raw)
        fp.is_little_endian = True
        items = list(generate_pixel_data_fragment(fp))
        kept = [f for f in items if len(f) > 4 * max(frames, 1)]
        if frames <= 1:
            return 1 if kept else 0
        return len(kept)
    if frames < 2:
        return 1
    size = (int(ds.get("SamplesPerPixel", 1)) * int(ds.Rows) * int(ds.Columns)
            * ((int(ds.BitsAllocated) + 7) // 8))
    return min(frames, len(raw) // size) if size else 0


def resolve_vr(ds, tag):
    item = ds.get_item(tag)
    vr = item.VR
    if vr in (None, "UN"):
        vr = ds[tag].VR
    vr = str(getattr(vr, "value", vr))
    return AMBIGUOUS.get(vr, vr)


def element_bytes(elem, vr):
    """Bytes of an element pydicom has already converted (little endian)."""
    value = elem.value
    if value is None:
        return b""
    if isinstance(value, bytes):
        return value
    values = list(value) if isinstance(value, (list, tuple, pydicom.multival.MultiValue)) else [value]
    if vr in FIXED:
        fmt, _ = FIXED[vr]
        return struct.pack("<" + fmt * len(values), *values)
    return "\\".join(str(v) for v in values).encode("latin-1")


def dump(ds, level, out, meta=False, little=True):
    pad = "  " * level
    for tag in sorted(ds.keys()):
        if tag.element == 0 and not meta:
            continue
        item = ds.get_item(tag)
        vr = resolve_vr(ds, tag)
        head = f"{pad}({tag.group:04x},{tag.element:04x}) {vr}"
        if vr == "SQ":
            out.append(head)
            for child in ds[tag].value:
                if len(child) == 0:
                    continue
                out.append(f"{pad}  (fffe,e000) item")
                dump(child, level + 2, out, little=little)
            continue
        if isinstance(item, RawDataElement):
            raw = item.value or b""
            elem_little = little
        else:
            raw = element_bytes(item, vr)
            elem_little = True
        if tag == 0x7FE00010:
            if raw or item.length:
                encapsulated = item.length == 0xFFFFFFFF
                out.append(f"{head} <pixel data: {pixel_frames(ds, raw, encapsulated)} frames>")
            else:
                out.append(head)
            return
        if len(raw) == 0:
            out.append(head)
            continue
        out.append(f"{head} {value_text(vr, raw, elem_little)}")


def main():
    # every file is dumped as a plain data set, a directory too
    pydicom.filereader.DicomDir = pydicom.dataset.FileDataset
    ds = pydicom.dcmread(sys.argv[1], force=True)
    out = []
    if getattr(ds, "file_meta", None) is not None and len(ds.file_meta):
        dump(ds.file_meta, 0, out, meta=True)
    dump(ds, 0, out, little=ds.is_little_endian)
    sys.stdout.buffer.write("".join(line + "\n" for line in out).encode("latin-1", "replace"))


if __name__ == "__main__":
    main()
