#!/usr/bin/python3
"""The answering core of a fake application server (pydicom and sqlite3).

usage: appserver.py --db FILE [--script FILE] [--log FILE]

Reads requests from stdin and writes answers to stdout, each data set framed by a
4-byte big-endian length; a frame of length 0 is "no answer". Requests and answers are
bare implicit VR little-endian data sets of the private groups 2809 and 2813. The
answers come from the SQLite database FILE:

  OBJECT  the rows of the named table: (2809,000C) as WHERE, (2809,0012) and (2809,0011)
          as OFFSET and LIMIT, parameter items bound by name; with (2809,1005) = 1 also
          the script stored for it in _scripts(name, script) and the field descriptors
  PHP     the same over the query stored in _queries(name, sql)
  SUMIT   the same over the SQL text (2809,0003), always with descriptors
  EXEC    every statement item with its named parameters, in one transaction
  GENID   a new key of (2809,0003).(2809,0010) (above the largest value and every key given)
  GFILE   the data set stored in _files(name, data)

--script names a JSON list of scripted failures, each {"request": n (1-based), "failure":
"error" | "error-no-text" | "zero-empty" | "none" | "incomplete", "text": ...}:
an error answer with (2809,1003) = text, an error answer (2809,1004) = 0 without text,
(2809,1004) = 0 with an empty (2809,1003), no answer, or an answer cut in half.
A request without its verb's elements gets an error answer naming what is missing.
--log appends one JSON line per request: its number, verb and top-level values (and the
SQL texts of an EXEC's statements). Databases named in _links(name, file, object) are
attached under their names; the answer for object carries name as its link name.

Other programs import answer(request_bytes, connection, failure) and the framing helpers.
"""
import argparse
import io
import json
import re
import sqlite3
import struct
import sys

import pydicom
from pydicom.dataelem import DataElement
from pydicom.dataset import Dataset
from pydicom.filebase import DicomBytesIO
from pydicom.filereader import read_dataset
from pydicom.filewriter import write_dataset
from pydicom.sequence import Sequence

# The value representations of the elements of groups 2809 and 2813 that requests and
# answers use.
VR = {
    0x28090001: "PN", 0x28090002: "PN", 0x28090003: "UT", 0x2809000A: "PN", 0x2809000B: "PN",
    0x2809000C: "UT", 0x28090010: "PN", 0x28090011: "IS", 0x28090012: "IS", 0x28090015: "UT",
    0x28090016: "UT", 0x28090017: "PN", 0x2809001A: "UT", 0x2809001C: "UT", 0x28090020: "IS",
    0x28090021: "DS", 0x28090023: "UT", 0x28090024: "OB", 0x28090025: "DT", 0x28090028: "PN",
    0x28090029: "IS", 0x2809002A: "SQ", 0x2809002B: "SQ", 0x2809002C: "IS", 0x28090045: "UT",
    0x28091003: "UT", 0x28091004: "IS", 0x28091005: "IS",
    0x28092021: "UT", 0x28092022: "UT", 0x28092023: "UT", 0x28092024: "UT",
    0x28130100: "SQ", 0x28130101: "PN", 0x28130102: "UI", 0x28130103: "UI", 0x28130104: "UI",
    0x28130105: "UI", 0x28130110: "SQ", 0x28130111: "SQ", 0x28130120: "IS", 0x28130121: "FD",
    0x28130123: "UT", 0x28130124: "OB", 0x28130125: "DT", 0x28130126: "DA", 0x28130127: "TM",
}

FUNCTION_CODE, LINK_NAME, SQL_STRING = 0x28090001, 0x28090002, 0x28090003
PROFILE, STATE, WHERE, COMMON = 0x2809000A, 0x2809000B, 0x2809000C, 0x28090010
FETCH_COUNT, FETCH_START, TASK_DEFINE, FILE_NAME = 0x28090011, 0x28090012, 0x28090016, 0x28090017
P_INTEGER, P_DECIMAL, P_MEMO, P_BLOB, P_DATETIME = 0x28090020, 0x28090021, 0x28090023, 0x28090024, 0x28090025
P_NAME, P_KIND, P_SEQUENCE, COMMIT = 0x28090028, 0x28090029, 0x2809002A, 0x2809002B
MESSAGE, RESULT, NEED_STRUCTURE = 0x28091003, 0x28091004, 0x28091005
DEFINES, F_NAME, F_TYPE, F_SIZE, F_INDEX, F_REQUIRED = 0x28130100, 0x28130101, 0x28130102, 0x28130103, 0x28130104, 0x28130105
ALL_DATA, A_RECORD = 0x28130110, 0x28130111
V_INTEGER, V_DECIMAL, V_MEMO, V_BLOB, V_DATETIME, V_DATE, V_TIME = (
    0x28130120, 0x28130121, 0x28130123, 0x28130124, 0x28130125, 0x28130126, 0x28130127)

# Type code of a field, its value element, and how a SQLite value becomes that element's value.
VALUE_ELEMENT = {1: V_MEMO, 2: V_INTEGER, 3: V_INTEGER, 4: V_DECIMAL, 5: V_DATE, 6: V_TIME, 7: V_DATETIME,
                 8: V_BLOB, 9: V_MEMO}


class IncompleteRequest(Exception):
    pass


def _with_vr(raw, **kwargs):
    if raw.tag in VR:
        return raw._replace(VR=VR[raw.tag])
    return raw


def decode(data):
    """A bare implicit VR little-endian data set."""
    pydicom.config.data_element_callback = _with_vr
    ds = read_dataset(io.BytesIO(data), is_implicit_VR=True, is_little_endian=True)
    for element in ds.iterall():  # read every value while the callback is set
        pass
    return ds


def encode(ds):
    fp = DicomBytesIO()
    fp.is_little_endian = True
    fp.is_implicit_VR = True
    write_dataset(fp, ds)
    return fp.getvalue()


def text(ds, tag, default=""):
    if tag not in ds or ds[tag].value is None:
        return default
    value = ds[tag].value
    if isinstance(value, bytes):
        return value.decode("latin-1")
    return str(value)


def integer(ds, tag, default=0):
    t = text(ds, tag).strip()
    return int(t) if t else default


def add(ds, tag, value):
    ds.add(DataElement(tag, VR[tag], value))


def result_answer(ok=True, message=None):
    ds = Dataset()
    add(ds, RESULT, "1" if ok else "0")
    if message is not None:
        add(ds, MESSAGE, message)
    return ds


def type_code(declared):
    """The code of a column's declared type, and its size."""
    d = (declared or "").upper()
    size = re.search(r"\((\d+)", d)
    size = size.group(1) if size else "0"
    if d.startswith(("CHAR", "VARCHAR", "TEXT", "STRING")):
        return 1, size
    if d.startswith(("INT", "SMALLINT")):
        return 2, "0"
    if d.startswith("BOOL"):
        return 3, "0"
    if d.startswith(("REAL", "FLOAT", "DOUBLE", "NUMERIC")):
        return 4, "0"
    if d == "DATE":
        return 5, "0"
    if d == "TIME":
        return 6, "0"
    if d.startswith(("TIMESTAMP", "DATETIME")):
        return 7, "0"
    if d.startswith("MEMO"):
        return 9, "0"
    if d.startswith("BLOB"):
        return 8, "0"
    return 1, size


def value_code(value):
    if isinstance(value, int):
        return 2
    if isinstance(value, float):
        return 4
    if isinstance(value, bytes):
        return 8
    return 1


def parameters(items):
    """Named parameters from parameter items, by their kinds."""
    bound = {}
    for item in items or []:
        name = text(item, P_NAME)
        if P_KIND not in item:
            bound[name] = None
            continue
        kind = integer(item, P_KIND)
        if kind == 1:
            value = text(item, P_INTEGER).strip()
            bound[name] = int(value) if value else None
        elif kind == 2:
            value = text(item, P_DECIMAL).strip()
            bound[name] = float(value) if value else None
        elif kind == 3:
            bound[name] = text(item, P_DATETIME) or None
        elif kind == 5:
            bound[name] = bytes(item[P_BLOB].value or b"") if P_BLOB in item else None
        else:
            bound[name] = text(item, P_MEMO)
    return bound


def descriptors(columns):
    items = []
    for index, (name, code, size, required) in enumerate(columns):
        d = Dataset()
        add(d, F_NAME, name)
        add(d, F_TYPE, str(code))
        add(d, F_SIZE, size)
        add(d, F_INDEX, str(index))
        if required:
            add(d, F_REQUIRED, "1")
        items.append(d)
    return Sequence(items)


def row_items(columns, rows):
    items = []
    for row in rows:
        record = []
        for (name, code, _, _), value in zip(columns, row):
            v = Dataset()
            add(v, F_NAME, name)
            tag = VALUE_ELEMENT.get(code, V_MEMO)
            if value is None:
                add(v, tag, None)
            elif tag == V_INTEGER:
                add(v, tag, str(int(value)))
            elif tag == V_DECIMAL:
                add(v, tag, float(value))
            elif tag == V_BLOB:
                add(v, tag, bytes(value))
            else:
                add(v, tag, value if isinstance(value, str) else str(value))
            record.append(v)
        item = Dataset()
        add(item, A_RECORD, Sequence(record))
        items.append(item)
    return Sequence(items)


def quoted(name):
    return '"' + name.replace('"', '""') + '"'


def table_answer(db, source, request, bound, structure, script=None, declared=None, link=None):
    """The rows of a SELECT over source (a table name or a parenthesised query)."""
    where = text(request, WHERE).strip()
    sql = "SELECT * FROM " + source + (" WHERE " + where if where else "")
    sql += " LIMIT %d OFFSET %d" % (integer(request, FETCH_COUNT, -1), integer(request, FETCH_START, 0))
    cursor = db.execute(sql, bound)
    rows = cursor.fetchall()
    names = [d[0] for d in cursor.description]
    if declared:
        columns = [(name,) + type_code(declared[name][0]) + (declared[name][1],) for name in names]
    else:
        first = rows[0] if rows else [None] * len(names)
        columns = [(name, value_code(v), "0", False) for name, v in zip(names, first)]
    answer = result_answer()
    add(answer, LINK_NAME, link or "")
    if structure:
        if script is not None:
            add(answer, TASK_DEFINE, script)
        add(answer, DEFINES, descriptors(columns))
    add(answer, ALL_DATA, row_items(columns, rows))
    return answer


def declared_columns(db, table):
    info = db.execute("PRAGMA table_info(%s)" % quoted(table)).fetchall()
    return {row[1]: (row[2], bool(row[3])) for row in info}


def require(request, *tags):
    missing = ["(%04X,%04X)" % (t >> 16, t & 0xFFFF) for t in tags if t not in request]
    if missing:
        raise IncompleteRequest("incomplete request: " + ", ".join(missing) + " missing")


def stored(db, table, name, column):
    row = db.execute("SELECT %s FROM %s WHERE name = ?" % (column, table), (name,)).fetchone()
    return row[0] if row else None


def answer_dataset(request, db):
    verb = text(request, FUNCTION_CODE).strip()
    bound_items = request[COMMIT].value if COMMIT in request else []
    if verb == "OBJECT":
        require(request, LINK_NAME)
        name = text(request, LINK_NAME).strip()
        structure = integer(request, NEED_STRUCTURE) == 1
        script = stored(db, "_scripts", name, "script") if structure else None
        return table_answer(db, quoted(name), request, parameters(bound_items), structure, script,
                            declared_columns(db, name), linked(db, name))
    if verb == "PHP":
        require(request, LINK_NAME)
        sql = stored(db, "_queries", text(request, LINK_NAME).strip(), "sql")
        if sql is None:
            return result_answer(False, "no script " + text(request, LINK_NAME))
        return table_answer(db, "(" + sql + ")", request, parameters(bound_items), True)
    if verb == "SUMIT":
        require(request, SQL_STRING)
        return table_answer(db, "(" + text(request, SQL_STRING) + ")", request, parameters(bound_items), True)
    if verb == "EXEC":
        require(request, COMMIT)
        try:
            with db:
                for statement in bound_items:
                    items = statement[P_SEQUENCE].value if P_SEQUENCE in statement else []
                    db.execute(text(statement, SQL_STRING), parameters(items))
        except sqlite3.Error as e:
            return result_answer(False, str(e))
        return result_answer()
    if verb == "GENID":
        require(request, SQL_STRING, COMMON)
        table, field = text(request, SQL_STRING).strip(), text(request, COMMON).strip()
        db.execute("CREATE TABLE IF NOT EXISTS _genid (tab TEXT, field TEXT, last INTEGER, PRIMARY KEY (tab, field))")
        largest = db.execute("SELECT MAX(%s) FROM %s" % (quoted(field), quoted(table))).fetchone()[0] or 0
        given = stored_key(db, table, field)
        key = max(largest, given) + 1
        with db:
            db.execute("INSERT OR REPLACE INTO _genid VALUES (?, ?, ?)", (table, field, key))
        answer = result_answer()
        add(answer, P_KIND, str(key))
        return answer
    if verb == "GFILE":
        require(request, FILE_NAME)
        data = stored(db, "_files", text(request, FILE_NAME).strip(), "data")
        if data is None:
            return result_answer(False, "no file " + text(request, FILE_NAME))
        return bytes(data)
    return result_answer(False, "unknown verb " + verb)


def attach_links(db):
    """ATTACH every database of _links(name, file, object) under its name."""
    if db.execute("SELECT 1 FROM sqlite_master WHERE name = '_links'").fetchone():
        for name, file in db.execute("SELECT name, file FROM _links").fetchall():
            db.execute("ATTACH DATABASE ? AS %s" % quoted(name), (file,))


def linked(db, table):
    """The link name the answer for a table of an attached database carries."""
    if not db.execute("SELECT 1 FROM sqlite_master WHERE name = '_links'").fetchone():
        return None
    row = db.execute("SELECT name FROM _links WHERE object = ?", (table,)).fetchone()
    return row[0] if row else None


def stored_key(db, table, field):
    row = db.execute("SELECT last FROM _genid WHERE tab = ? AND field = ?", (table, field)).fetchone()
    return row[0] if row else 0


def answer(request_bytes, db, failure=None):
    """The answer's bytes to one request, or None for no answer."""
    kind = (failure or {}).get("failure")
    if kind == "none":
        return None
    if kind == "error":
        return encode(result_answer(False, failure.get("text", "")))
    if kind == "error-no-text":
        return encode(result_answer(False))
    if kind == "zero-empty":
        return encode(result_answer(False, ""))
    try:
        request = decode(request_bytes)
        result = answer_dataset(request, db)
    except IncompleteRequest as e:
        result = result_answer(False, str(e))
    except (sqlite3.Error, ValueError, KeyError) as e:
        result = result_answer(False, "%s: %s" % (type(e).__name__, e))
    data = result if isinstance(result, bytes) else encode(result)
    if kind == "incomplete":
        data = data[: len(data) // 2]
    return data


def summary(request_bytes):
    try:
        ds = decode(request_bytes)
    except Exception as e:  # the log records what could not be read
        return {"error": str(e)}
    values = {}
    for element in ds:
        if element.VR != "SQ":
            values["%08X" % element.tag] = str(element.value) if not isinstance(element.value, bytes) else element.value.hex()
        else:
            values["%08X" % element.tag] = len(element.value)
    result = {"verb": text(ds, FUNCTION_CODE), "values": values}
    if COMMIT in ds and text(ds, FUNCTION_CODE).strip() == "EXEC":
        result["statements"] = [text(item, SQL_STRING) for item in ds[COMMIT].value]
    return result


def read_frame(stream):
    head = stream.read(4)
    if len(head) < 4:
        return None
    (length,) = struct.unpack(">I", head)
    data = stream.read(length)
    if len(data) < length:
        return None
    return data


def write_frame(stream, data):
    stream.write(struct.pack(">I", len(data or b"")) + (data or b""))
    stream.flush()


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--db", required=True)
    parser.add_argument("--script")
    parser.add_argument("--log")
    args = parser.parse_args(argv[1:])
    failures = {}
    if args.script:
        with open(args.script) as f:
            failures = {entry["request"]: entry for entry in json.load(f)}
    db = sqlite3.connect(args.db)
    attach_links(db)
    log = open(args.log, "a") if args.log else None
    number = 0
    while True:
        request = read_frame(sys.stdin.buffer)
        if request is None:
            break
        number += 1
        if log:
            log.write(json.dumps(dict(summary(request), request=number)) + "\n")
            log.flush()
        write_frame(sys.stdout.buffer, answer(request, db, failures.get(number)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
