#!/usr/bin/python3
"""pydicom's side of the WADO tests.

usage: wado_oracle.py uids FILE...      prints "study<TAB>series<TAB>instance" per file
       wado_oracle.py keys SOURCE OUTDIR
           writes none.dcm, off.dcm, on.dcm, lower_off.dcm and lower_on.dcm, copies of
           SOURCE with new instance UIDs and (0075,0020) absent, "KEY IMAGE : OFF",
           "KEY IMAGE : ON", "key image : off" and "Key Image : On"; prints their UID
           lines in that order
"""
import os
import sys
import warnings

import pydicom

warnings.simplefilter("ignore")


def line(ds):
    return "%s\t%s\t%s" % (ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.SOPInstanceUID)


def main(argv):
    if argv[1] == "uids":
        for path in argv[2:]:
            print(line(pydicom.dcmread(path)))
    elif argv[1] == "keys":
        source, out = argv[2], argv[3]
        keys = (("none", None), ("off", "KEY IMAGE : OFF"), ("on", "KEY IMAGE : ON"),
                ("lower_off", "key image : off"), ("lower_on", "Key Image : On"))
        for n, (name, key) in enumerate(keys):
            ds = pydicom.dcmread(source)
            ds.SOPInstanceUID = ds.SOPInstanceUID + ".9" + str(n + 1)
            ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
            if key is not None:
                ds.add_new(0x00750020, "CS", key)
            ds.save_as(os.path.join(out, name + ".dcm"), write_like_original=True)
            print(line(ds))
    else:
        sys.exit("unknown mode " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
