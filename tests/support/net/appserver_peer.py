#!/usr/bin/python3
"""The TCP side of the fake application server: a DICOM association acceptor in front of
the answering core (appserver.py) and its SQLite database.

usage: appserver_peer.py --port N --ready FILE --db FILE [--host ADDRESS] [--transcript FILE]
                         [--connections N]
       appserver_peer.py --send-to PORT --study UID --db FILE

Takes N connections one after the other (default 1; 0: until it is stopped). On each it
reads the A-ASSOCIATE-RQ, accepts every proposed context in Implicit VR Little Endian
(the first transfer syntax proposed when that one is not), and then answers:

  private request (command field 0065H): its data set (decoded with pydicom) goes to the
      core; the core's answer comes back as a pending 7C38H response with the data set,
      then a final 7C38H response with status 0000H and no data set (the final alone when
      the core gives no answer)
  file PDU (type 44H): its data set (Explicit VR Little Endian) and every stream after it,
      each acknowledged with 1, then
      - a request whose (2813,0110) holds items (a data set stored with its file): the
        answer 44 00 00 00 00 00;
      - a request whose (2813,0111) holds query items: a file PDU whose (2813,0111) items
        announce the files of the table _images(study, sop, path, state) that match (level
        STUDY: the Study Instance UID; level IMAGE: the SOP Instance UIDs, in their order;
        the rows' own order otherwise), each item the SOP Instance UID and the elements of
        the row's state (JSON {"GGGGEEEE": [VR, value]}); then each file with its 4-byte
        length, reading the acknowledgement after each and sending no more after a 0
  A-RELEASE-RQ: A-RELEASE-RP, and the connection ends; A-ABORT or a close: it ends.

--send-to connects to 127.0.0.1:PORT, a plain socket sink, and sends it the study's answer
as above (the file PDU, then each file and its acknowledgement), without an association;
it prints the seconds the sending took (the server's own rate).

The transcript gets one JSON line per event: "association" (called and calling titles,
abstract syntaxes), "request" (the private request's command and data set), "answer"
(each response's status and data-set length), "filepdu" (items, data set, streams),
"file" (the name sent and its acknowledgement), "release", "abort", "closed". Each data
set is written as {"GGGGEEEE": [VR, value]} (items as lists of such), and the file PDU's
data set bytes are saved as TRANSCRIPT.N.dataset and its streams as TRANSCRIPT.N.stream.K.
"""
import hashlib
import json
import os
import socket
import sqlite3
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import appserver  # noqa: E402
import dicom_peer  # noqa: E402

IMPLICIT_LE = "1.2.840.10008.1.2"
SERVER_RQ, SERVER_RSP = 0x0065, 0x7C38
PENDING, SUCCESS = 0xFF00, 0x0000
QUERY_LEVEL, STUDY_UID, SOP_UID = 0x00080052, 0x0020000D, 0x00080018
SHORTCUT_LIST = 0x28090045


class Peer:
    file_pdus = 0  # numbered across the connections

    def __init__(self, connection, db, transcript):
        self.connection, self.db, self.transcript = connection, db, transcript
        self.max_length = 16384

    # ---- transcript

    def note(self, **event):
        if self.transcript:
            with open(self.transcript, "a") as f:
                f.write(json.dumps(event) + "\n")

    # ---- bytes

    def exact(self, n):
        return dicom_peer.exact_read(self.connection, n, None)

    def send_pdata(self, context, command, data):
        """A command set and its data set, the data set cut to the peer's maximum PDU length."""
        self.connection.sendall(dicom_peer.pdata((context, 3, command)))
        if data is None:
            return
        room = max(self.max_length - 6, 2) if self.max_length else len(data) + 6
        pieces = [data[k:k + room] for k in range(0, len(data), room)] or [b""]
        for k, piece in enumerate(pieces):
            self.connection.sendall(dicom_peer.pdata((context, 2 if k == len(pieces) - 1 else 0, piece)))

    # ---- association

    def associate(self):
        head = self.exact(6)
        if head[0] != 0x01:
            raise EOFError()
        body = self.exact(struct.unpack(">I", head[2:6])[0])
        r = dicom_peer.Reader(body, "A-ASSOCIATE-RQ")
        r.u16()
        r.u16()
        called = r.take(16).decode("latin-1").strip()
        calling = r.take(16).decode("latin-1").strip()
        r.take(32)
        contexts = []
        for item_type, it in r.items():
            if item_type == 0x20:
                context_id = it.u8()
                it.take(3)
                syntaxes = [sub.take(sub.left()).decode().rstrip("\0") for _, sub in it.items()]
                contexts.append((context_id, syntaxes[0], syntaxes[1:]))
            elif item_type == 0x50:
                for sub_type, sub in it.items():
                    if sub_type == 0x51:
                        self.max_length = sub.u32()
                    else:
                        sub.take(sub.left())
        self.note(association={"called": called, "calling": calling, "abstract": [c[1] for c in contexts]})
        answer = {"called": called, "calling": calling, "max": 16384,
                  "contexts": [[c[0], 0, IMPLICIT_LE if IMPLICIT_LE in c[2] else (c[2] or [IMPLICIT_LE])[0]]
                               for c in contexts]}
        self.connection.sendall(dicom_peer.encode_ac(answer))

    def run(self):
        self.associate()
        parts, command, context = {}, None, 0
        while True:
            head = self.exact(6)
            kind = head[0]
            if kind == 0x44:
                self.file_pdu(head[1], struct.unpack(">I", head[2:6])[0])
                continue
            body = self.exact(struct.unpack(">I", head[2:6])[0])
            if kind == 0x05:
                self.note(release=True)
                self.connection.sendall(dicom_peer.pdu(0x06, b"\0" * 4))
                return
            if kind == 0x07:
                self.note(abort=body.hex())
                return
            if kind != 0x04:
                self.note(unexpected="%02x" % kind)
                return
            r = dicom_peer.Reader(body, "P-DATA-TF")
            while r.left() > 0:
                pdv = r.take(r.u32())
                context, control = pdv[0], pdv[1]
                part = "command" if control & 1 else "data"
                parts[part] = parts.get(part, b"") + pdv[2:]
                if not control & 2:
                    continue
                if part == "command":
                    command = dicom_peer.decode_elements(parts.pop(part))
                    if int(command.CommandDataSetType) == 0x0101:
                        self.message(context, command, None)
                else:
                    self.message(context, command, parts.pop(part))

    # ---- the private request

    def message(self, context, command, data):
        field = int(command.CommandField)
        request = appserver.decode(data) if data is not None else None
        self.note(request={"command": "%04X" % field, "context": context, "id": int(command.MessageID),
                           "class": str(command.get("AffectedSOPClassUID", ""))},
                  dataset=described(request) if request is not None else None)
        if field != SERVER_RQ:
            self.respond(context, command, field | 0x8000, 0x0112, None)
            return
        answer = appserver.answer(data or b"", self.db)
        if answer is not None:
            self.respond(context, command, SERVER_RSP, PENDING, answer)
        self.respond(context, command, SERVER_RSP, SUCCESS, None)

    def respond(self, context, command, field, status, data):
        response = {"CommandField": field, "MessageIDBeingRespondedTo": int(command.MessageID),
                    "CommandDataSetType": 0x0102 if data is not None else 0x0101, "Status": status}
        if "AffectedSOPClassUID" in command:
            response["AffectedSOPClassUID"] = str(command.AffectedSOPClassUID)
        self.note(answer={"status": "%04X" % status, "length": len(data) if data is not None else None})
        self.send_pdata(context, dicom_peer.encode_elements(response, True), data)

    # ---- the file PDU

    def file_pdu(self, reserved, count):
        Peer.file_pdus += 1
        number = Peer.file_pdus
        request, data = None, b""
        if count > 0:
            data = self.exact(struct.unpack(">I", self.exact(4))[0])
            request = read_explicit(data)
        if self.transcript:
            with open("%s.%d.dataset" % (self.transcript, number), "wb") as f:
                f.write(data)
        streams = []
        for k in range(1, count):
            body = self.exact(struct.unpack(">I", self.exact(4))[0])
            streams.append({"length": len(body), "sha256": hashlib.sha256(body).hexdigest()})
            if self.transcript:
                with open("%s.%d.stream.%d" % (self.transcript, number, k), "wb") as f:
                    f.write(body)
            self.connection.sendall(struct.pack(">I", 1))
        self.note(filepdu={"number": number, "items": count, "reserved": reserved, "length": len(data),
                           "dataset": described(request) if request is not None else None, "streams": streams})
        if request is not None and appserver.ALL_DATA in request and len(request[appserver.ALL_DATA].value) > 0:
            self.connection.sendall(bytes([0x44, 0]) + struct.pack(">I", 0))
            return
        queries = request[appserver.A_RECORD].value if request is not None and appserver.A_RECORD in request else []
        rows = []
        for query in queries:
            rows += self.matching(query)
        self.send_files(rows)

    def matching(self, query):
        level = appserver.text(query, QUERY_LEVEL).strip().upper()
        self.db.execute("CREATE TABLE IF NOT EXISTS _images (study TEXT, sop TEXT, path TEXT, state TEXT)")
        if level == "IMAGE" and SOP_UID in query:
            element = query[SOP_UID]
            uids = [str(u) for u in element.value] if element.VM > 1 else [str(element.value)]
            rows = []
            for uid in uids:
                rows += self.db.execute("SELECT sop, path, state FROM _images WHERE sop = ? ORDER BY rowid",
                                        (uid.strip(),)).fetchall()
            return rows
        study = appserver.text(query, STUDY_UID).strip().rstrip("\0")
        return self.db.execute("SELECT sop, path, state FROM _images WHERE study = ? ORDER BY rowid",
                               (study,)).fetchall()

    def send_files(self, rows):
        from pydicom.dataset import Dataset
        from pydicom.sequence import Sequence
        items = []
        for sop, _, state in rows:
            it = Dataset()
            it.SOPInstanceUID = sop
            for tag, (vr, value) in sorted(json.loads(state or "{}").items()):
                it.add_new(int(tag, 16), vr, value)
            items.append(it)
        answer = Dataset()
        answer.add_new(appserver.A_RECORD, "SQ", Sequence(items))
        data = dicom_peer.encode_dataset(answer, implicit=False)
        self.connection.sendall(bytes([0x44, 0]) + struct.pack(">II", len(items) + 1, len(data)) + data)
        for _, path, _ in rows:
            with open(path, "rb") as f:
                body = f.read()
            self.connection.sendall(struct.pack(">I", len(body)) + body)
            ack = struct.unpack(">I", self.exact(4))[0]
            self.note(file={"name": os.path.basename(path), "ack": "%08x" % ack})
            if ack == 0:
                return


def read_explicit(data):
    """A bare Explicit VR Little Endian data set, every value read, the VRs as written."""
    import pydicom.config
    from pydicom.filebase import DicomBytesIO
    from pydicom.filereader import read_dataset
    pydicom.config.data_element_callback = None
    ds = read_dataset(DicomBytesIO(data), False, True)
    for _ in ds.iterall():
        pass
    return ds


def described(ds):
    """{"GGGGEEEE": [VR, value]}, sequences as lists of items, binary values as hex."""
    out = {}
    for element in ds:
        tag = "%08X" % int(element.tag)
        if element.VR == "SQ":
            out[tag] = ["SQ", [described(it) for it in element.value]]
        elif isinstance(element.value, bytes):
            out[tag] = [element.VR, element.value.hex()]
        elif element.VM > 1:
            out[tag] = [element.VR, [str(v) for v in element.value]]
        else:
            out[tag] = [element.VR, None if element.value is None else str(element.value)]
    return out


def main(argv):
    opts = {"host": "127.0.0.1", "connections": "1"}
    i = 1
    while i < len(argv):
        opts[argv[i][2:]] = argv[i + 1]
        i += 2
    import pydicom.filewriter  # noqa: F401  (loaded before it listens)
    from pydicom.dataset import Dataset
    db = sqlite3.connect(opts["db"])
    if "send-to" in opts:
        connection = socket.create_connection(("127.0.0.1", int(opts["send-to"])))
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        peer = Peer(connection, db, None)
        query = Dataset()
        query.add_new(STUDY_UID, "UI", opts["study"])
        rows = peer.matching(query)
        start = time.perf_counter()
        peer.send_files(rows)
        print("%.6f" % (time.perf_counter() - start))
        connection.close()
        return 0
    host = opts["host"]
    server = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, int(opts["port"])))
    server.listen(4)
    with open(opts["ready"] + ".part", "w") as f:
        f.write(str(os.getpid()))
    os.replace(opts["ready"] + ".part", opts["ready"])
    wanted, taken = int(opts["connections"]), 0
    while wanted == 0 or taken < wanted:
        connection, _ = server.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        taken += 1
        peer = Peer(connection, db, opts.get("transcript"))
        try:
            peer.run()
        except (EOFError, ConnectionError):
            peer.note(closed=True)
        finally:
            connection.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
