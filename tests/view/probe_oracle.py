#!/usr/bin/python3
# Writes pixel x slope + intercept of a pydicom sample file, one row a line, values
# separated by spaces. Usage: probe_oracle.py NAME OUT
import sys

import numpy as np
import pydicom
from pydicom.data import get_testdata_file

ds = pydicom.dcmread(get_testdata_file(sys.argv[1]))
v = ds.pixel_array.astype(np.float64) * float(getattr(ds, "RescaleSlope", 1)) + float(
    getattr(ds, "RescaleIntercept", 0))
with open(sys.argv[2], "w") as f:
    f.write("%d %d\n" % (ds.Columns, ds.Rows))
    for row in v:
        f.write(" ".join("%d" % round(x) for x in row) + "\n")
