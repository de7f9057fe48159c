#!/usr/bin/python3
"""Writes the application-server seeds of the reader fuzzer into seeds/appserver: table
answers of the fake server (tests/support/net/appserver.py) over a small database, its
result answers, a ".DDB" data file, and answers whose rows disagree with their descriptors."""
import os
import sqlite3
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support", "net"))
import appserver as a  # noqa: E402
from pydicom.dataset import Dataset  # noqa: E402
from pydicom.sequence import Sequence  # noqa: E402

out = os.path.join(here, "seeds", "appserver")
os.makedirs(out, exist_ok=True)

db = sqlite3.connect(":memory:")
db.execute("CREATE TABLE T (K INTEGER NOT NULL, S CHAR(8), F REAL, D DATE, H TIME, W TIMESTAMP, Z BLOB, M MEMO,"
           " B BOOLEAN)")
db.execute("INSERT INTO T VALUES (1, 'a', 1.5, '20240101', '123456.789', '20240101123456.789', x'00ff', 'm', 1)")
db.execute("INSERT INTO T VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 2)")
db.execute("CREATE TABLE _scripts (name TEXT, script TEXT)")
db.execute("INSERT INTO _scripts VALUES ('T', 'TABLE X(T){' || char(13) || char(10) || '}')")


def request(verb, **elements):
    ds = Dataset()
    a.add(ds, a.FUNCTION_CODE, verb)
    for tag, value in elements.items():
        a.add(ds, int(tag[1:], 16), value)
    return a.encode(ds)


seeds = {
    "object_structure.dcm": a.answer(request("OBJECT", t28090002="T", t28091005="1"), db),
    "object_rows.dcm": a.answer(request("OBJECT", t28090002="T", t28090011="1", t28090012="1"), db),
    "sumit.dcm": a.answer(request("SUMIT", t28090003="select count(*) as N from T"), db),
    "error.dcm": a.answer(request("EXEC"), db, {"failure": "error", "text": "failed"}),
    "genid.dcm": a.answer(request("GENID", t28090003="T", t28090010="K"), db),
}
# a data file: the structure answer without the answer's link name
data_file = a.decode(seeds["object_structure.dcm"])
del data_file[a.LINK_NAME]
seeds["T.DDB"] = a.encode(data_file)

# descriptors and rows that disagree: an index beyond the count, a size of 2^31, no type
# code, more value items than fields, a row item without (2813,0111)
bad = a.result_answer()
d1 = Dataset(); a.add(d1, a.F_NAME, "A"); a.add(d1, a.F_TYPE, "3"); a.add(d1, a.F_INDEX, "99")
d2 = Dataset(); a.add(d2, a.F_NAME, "S"); a.add(d2, a.F_SIZE, "2147483648")
a.add(bad, a.DEFINES, Sequence([d1, d2]))
values = []
for n in range(4):
    v = Dataset(); a.add(v, a.F_NAME, "A"); a.add(v, a.V_INTEGER, str(n))
    values.append(v)
row = Dataset(); a.add(row, a.A_RECORD, Sequence(values))
a.add(bad, a.ALL_DATA, Sequence([row, Dataset()]))
seeds["disagreeing.dcm"] = a.encode(bad)

for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
