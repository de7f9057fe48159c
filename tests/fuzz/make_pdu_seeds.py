#!/usr/bin/python3
"""Writes the seeds of the PDU fuzzer into seeds/pdu: the first byte picks the reader
(0: A-ASSOCIATE-AC after its type byte, 1: P-DATA-TF PDUs), the rest is what it reads.
The rows follow the PDU tests' tables: honest PDUs, and lengths that overrun their parent."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "net"))
import dicom_peer as p  # noqa: E402

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "pdu")
os.makedirs(out, exist_ok=True)


def pdv(context_id, control, data):
    return struct.pack(">I", len(data) + 2) + bytes([context_id, control]) + data


ac_answers = {
    "ac_plain": {"contexts": [[1, 0, "1.2.840.10008.1.2"]], "max": 16384, "impl_uid": "1.2.3", "impl_name": "X"},
    "ac_refused": {"contexts": [[1, 3, None], [3, 4, "1.2.840.10008.1.2.1"]], "max": 0},
    "ac_extra_item": {"contexts": [[1, 0, "1.2.840.10008.1.2.1"]], "extra": ["6000000141"],
                      "roles": [["1.2.840.10008.1.1", 1, 0]], "window": [2, 3], "user_extra": ["5f000002abcd"]},
    "ac_unknown_uid": {"contexts": [[1, 0, "1.2.3.999"], [3, 0, ""]]},
}
for name, answer in ac_answers.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"\0" + p.encode_ac(answer)[1:])
hostile_ac = {
    "ac_length_max": b"\0" + struct.pack(">I", 0xFFFFFFFF),
    "ac_item_overrun": b"\0" + p.encode_ac({"contexts": [[1, 0, "1.2.840.10008.1.2"]]})[1:-60] + b"\x21\0\xff\xff",
}
for name, data in hostile_ac.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"\0" + data)
pdata = {
    "pdata_packed": p.pdu(4, pdv(1, 3, b"command") + pdv(1, 0, b"data")) + p.pdu(4, pdv(1, 2, b"rest")),
    "pdata_fragments": b"".join(p.pdu(4, pdv(3, 0, bytes(100))) for _ in range(3)) + p.pdu(4, pdv(3, 2, b"")),
    "pdata_pdv_short": p.pdu(4, struct.pack(">I", 1) + b"\1\3"),
    "pdata_pdv_overrun": p.pdu(4, struct.pack(">I", 100) + b"\1\3abc"),
    "pdata_length_max": b"\4\0" + struct.pack(">I", 0xFFFFFFFF),
}
for name, data in pdata.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"\1" + data)
