#!/usr/bin/python3
"""Oracle for the file-set export, reading with pydicom.

Usage:
  dicomdir_export_oracle.py tree DICOMDIR
      One line per instance that pydicom's FileSet finds, sorted:
      PATIENT name|id / STUDY uid / SERIES uid / IMAGE fileid
  dicomdir_export_oracle.py find DICOMDIR
      For every IMAGE record: its file ID, then "found" when FileSet.find by the
      SOP Instance UID of the referenced file gives exactly that file, its SOP
      class and transfer syntax match the record, else "lost".
  dicomdir_export_oracle.py icons DICOMDIR
      For every IMAGE record: file ID, icon columns, rows, the mean of rows 0..63
      over columns 0..127, the mean of rows 64..127, and the icon value at (4, 4);
      "none" when the record has no icon.
  dicomdir_export_oracle.py records DICOMDIR
      Every record in sequence order: its elements as keyword=value (links left out).
  dicomdir_export_oracle.py psnr SOURCE DECODED
      PSNR in dB of the pixels of two files of one size, 8 bits.
"""
import os
import sys

import numpy as np
from pydicom import dcmread
from pydicom.fileset import FileSet


def tree(path):
    lines = []
    for inst in FileSet(path):
        chain = list(reversed(list(inst.node.reverse())))
        parts = []
        for node in chain:
            r = node._record
            if node.record_type == "PATIENT":
                parts.append(f"PATIENT {r.get('PatientName', '')}|{r.get('PatientID', '')}")
            elif node.record_type == "STUDY":
                parts.append(f"STUDY {r.get('StudyInstanceUID', '')}")
            elif node.record_type == "SERIES":
                parts.append(f"SERIES {r.get('SeriesInstanceUID', '')}")
            else:
                ref = r.ReferencedFileID
                ref = ref if isinstance(ref, str) else "/".join(ref)
                parts.append(f"IMAGE {ref}")
        lines.append(" / ".join(parts))
    for line in sorted(lines):
        print(line)


def image_records(path):
    ds = dcmread(path)
    for r in ds.DirectoryRecordSequence:
        if r.DirectoryRecordType == "IMAGE":
            yield r


def find(path):
    fs = FileSet(path)
    folder = os.path.dirname(path)
    for r in image_records(path):
        file_id = r.ReferencedFileID
        f = dcmread(os.path.join(folder, str(file_id)))
        hits = fs.find(SOPInstanceUID=f.SOPInstanceUID)
        ok = (len(hits) == 1 and os.path.basename(hits[0].path) == str(file_id)
              and r.ReferencedSOPInstanceUIDInFile == f.SOPInstanceUID
              and r.ReferencedSOPClassUIDInFile == f.SOPClassUID
              and r.ReferencedTransferSyntaxUIDInFile == f.file_meta.TransferSyntaxUID)
        print(file_id, "found" if ok else "lost")


def icons(path):
    for r in image_records(path):
        if "IconImageSequence" not in r:
            print(r.ReferencedFileID, "none")
            continue
        icon = r.IconImageSequence[0]
        a = np.frombuffer(icon.PixelData, dtype=np.uint8)[: icon.Rows * icon.Columns].reshape(icon.Rows, icon.Columns)
        print(r.ReferencedFileID, icon.Columns, icon.Rows, f"{a[:64, :].mean():.2f}", f"{a[64:, :].mean():.2f}", a[4, 4])


def records(path):
    ds = dcmread(path)
    for r in ds.DirectoryRecordSequence:
        items = []
        for e in r:
            if e.tag.group == 0x0004 and e.tag.element in (0x1400, 0x1420):
                continue
            if e.VR == "SQ":
                items.append(f"{e.keyword}=[{len(e.value)}]")
            else:
                items.append(f"{e.keyword or e.tag}={e.value}")
        print(" ".join(items))


def psnr(source, decoded):
    a = dcmread(source).pixel_array.astype(np.float64)
    b = dcmread(decoded).pixel_array.astype(np.float64)
    mse = ((a - b) ** 2).mean()
    print(f"{99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse):.2f}")


if __name__ == "__main__":
    {"tree": tree, "find": find, "icons": icons, "records": records, "psnr": psnr}[sys.argv[1]](*sys.argv[2:])
