#!/usr/bin/python3
"""Oracle for the pixel data of a file: pydicom's reading of it as one line.

Native data: the MD5 of pydicom's pixel array in little-endian order (the byte
order of the file does not matter); encapsulated data: the MD5 of each frame's
bytes. Usage: pixels_oracle.py FILE
"""
import hashlib
import sys

import pydicom
from pydicom.encaps import generate_pixel_data_frame


def main():
    pydicom.filereader.DicomDir = pydicom.dataset.FileDataset
    ds = pydicom.dcmread(sys.argv[1], force=True)
    if "PixelData" not in ds:
        print("none")
        return
    syntax = ds.file_meta.TransferSyntaxUID if "TransferSyntaxUID" in getattr(ds, "file_meta", {}) else None
    if syntax is None:
        # a bare data set: the syntax pydicom found while reading
        from pydicom import uid
        syntax = (uid.ImplicitVRLittleEndian if ds.is_implicit_VR else
                  uid.ExplicitVRLittleEndian if ds.is_little_endian else uid.ExplicitVRBigEndian)
        ds.file_meta = getattr(ds, "file_meta", None) or pydicom.dataset.FileMetaDataset()
        ds.file_meta.TransferSyntaxUID = syntax
    if not syntax.is_compressed:
        pixels = ds.pixel_array
        print("native", hashlib.md5(pixels.astype(pixels.dtype.newbyteorder("<")).tobytes()).hexdigest())
        return
    frames = int(ds.get("NumberOfFrames", 1) or 1)
    digests = [hashlib.md5(f).hexdigest()[:12] for f in generate_pixel_data_frame(ds.PixelData, frames)]
    print("encapsulated", " ".join(digests))


if __name__ == "__main__":
    main()
