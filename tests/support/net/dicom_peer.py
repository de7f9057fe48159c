#!/usr/bin/python3
"""A fake DICOM upper-layer peer and PDU decoder for the network tests.

Its encoder and decoder follow the PDU and item layouts of the DICOM standard, part 8
(section 9.3), written here on their own: all integers big-endian, PDUs of a type byte,
a reserved byte and a 4-byte length, items of a type byte, a reserved byte and a 2-byte
length.

usage:
  dicom_peer.py decode FILE...        prints each file's PDUs as text (see describe())
  dicom_peer.py encode-ac ANSWER        prints an A-ASSOCIATE-AC as hex; ANSWER is JSON
  dicom_peer.py serve --port N --ready FILE [--host ADDRESS] [--record FILE] [--transcript FILE] STEP...
      listens on ADDRESS (127.0.0.1, or an IPv6 address such as ::1), takes one
      connection and runs the steps in order:
        recv          reads one PDU (recorded; described into the transcript)
        recvdata      reads PDUs (as recv) up to the one that ends a data set
        send:HEX      sends bytes
        ac:ANSWER       sends an A-ASSOCIATE-AC built from the JSON ANSWER
        cmd:ID:JSON   sends a command set (pydicom keywords and values, Implicit VR Little
                      Endian with its group length) as one PDV on context ID
        data:ID:JSON  sends a data set (Implicit VR Little Endian) as one PDV
        packed:ID:JSON:JSON   a command and a data set as two PDVs of one PDU
        raw:ID:HEX    sends bytes as the last fragment of a data set
        split:ID:JSON a command set cut in two PDUs
        splitdata:ID:N:JSON   a data set cut in N PDUs
        recvfile[:ACKS]   reads a file PDU (type 44H): its data set and each stream after it,
                      answering each stream with the next of the comma-separated ACKS
                      (default 1) and reading no further stream after a 0; the data set
                      and the streams are saved beside the transcript as TRANSCRIPT.N.dataset
                      and TRANSCRIPT.N.stream.K
        sendfile:ITEMS:FILES  sends a file PDU whose data set (Explicit VR Little Endian)
                      holds (2813,0111) with the JSON list ITEMS of items (keywords, or
                      "GGGGEEEE" tags with [VR, value]), then each file of the
                      comma-separated FILES with its 4-byte length, reading the 4-byte
                      acknowledgement after each and sending no more after a 0;
                      "@NAME" in place of ITEMS or FILES reads the JSON list, or the
                      file names one a line, from the file NAME
        rawfile:HEX   sends bytes (a hostile file PDU or file)
        sleep:MS      waits MS milliseconds
        close         closes the connection
        accept        closes the connection and takes the next one
        wait          reads until the other side closes
      after the last step it waits until the other side closes.

  dicom_peer.py print --port N --ready FILE --log FILE [--boxes N] [--status COMMAND=HEX]...
      a printer: takes one connection, accepts every proposed context in Implicit VR Little
      Endian and answers each N-GET, N-CREATE, N-SET, N-ACTION and N-DELETE (status 0, or HEX
      for every request of COMMAND, e.g. N-SET=C000); a film box gets N image boxes (default
      6; -1: its answer holds no data set). Writes one JSON line per association and per request into the log.

  dicom_peer.py hostile --port N --ready FILE --log FILE --mode MODE [--connections N]
      a peer that answers wrongly on purpose: takes N connections (default 1) one after
      the other, accepts every proposed
      context in Implicit VR Little Endian (granting each role asked for) and answers each
      request as MODE says (see HOSTILE_MODES); a release is answered. Writes one JSON line
      per association ({"associate": [abstract syntaxes]}) and per request into the log,
      and {"end": "release"}, {"end": "aborted"} or {"end": "closed"} as the association ends.

An AC ANSWER: {"called": "...", "calling": "...", "contexts": [[id, result, ts_uid], ...],
"max": 16384, "impl_uid": "...", "impl_name": "...", "roles": [[uid, scu, scp]],
"window": [inv, perf], "extra": ["hex of an item", ...]}
"""
import json
import os
import socket
import struct
import sys
import time

APPLICATION_CONTEXT = "1.2.840.10008.3.1.1.1"


def uid_name(uid):
    try:
        import pydicom.uid
        name = pydicom.uid.UID(uid).name
        return name if name != uid else "?"
    except Exception:
        return "?"


# ---- encoder

def item(item_type, body):
    return struct.pack(">BBH", item_type, 0, len(body)) + body


def pdu(pdu_type, body):
    return struct.pack(">BBI", pdu_type, 0, len(body)) + body


def title(text):
    raw = text.encode("ascii")
    return raw + b" " * (16 - len(raw))


def user_info(answer):
    subs = b""
    if "max" in answer:
        subs += item(0x51, struct.pack(">I", answer["max"]))
    if "impl_uid" in answer:
        subs += item(0x52, answer["impl_uid"].encode())
    if "window" in answer:
        subs += item(0x53, struct.pack(">HH", *answer["window"]))
    for uid, scu, scp in answer.get("roles", []):
        raw = uid.encode()
        subs += item(0x54, struct.pack(">H", len(raw)) + raw + bytes([scu, scp]))
    if "impl_name" in answer:
        subs += item(0x55, answer["impl_name"].encode())
    for extra in answer.get("user_extra", []):
        subs += bytes.fromhex(extra)
    return item(0x50, subs)


def encode_ac(answer):
    body = struct.pack(">HH", 1, 0) + title(answer.get("called", "ANY-SCP")) + title(answer.get("calling", "ANY-SCU"))
    body += b"\0" * 32 + item(0x10, answer.get("context_uid", APPLICATION_CONTEXT).encode())
    for extra in answer.get("extra", []):
        body += bytes.fromhex(extra)
    for context_id, result, ts in answer.get("contexts", []):
        ts_item = item(0x40, ts.encode()) if ts is not None else b""
        body += item(0x21, bytes([context_id, 0, result, 0]) + ts_item)
    if not answer.get("no_user", False):
        body += user_info(answer)
    return pdu(0x02, body)


def encode_elements(values, command):
    from pydicom.dataset import Dataset
    from pydicom.filebase import DicomBytesIO
    from pydicom.filewriter import write_dataset
    ds = Dataset()
    for keyword, value in values.items():
        setattr(ds, keyword, value)
    out = DicomBytesIO()
    out.is_little_endian, out.is_implicit_VR = True, True
    write_dataset(out, ds)
    body = out.getvalue()
    if command:
        body = struct.pack("<HHII", 0, 0, 4, len(body)) + body
    return body


def pdata(*pdvs):
    return pdu(0x04, b"".join(struct.pack(">I", len(d) + 2) + bytes([i, c]) + d for i, c, d in pdvs))


# ---- decoder

class Bad(Exception):
    pass


class Reader:
    def __init__(self, data, what):
        self.data, self.pos, self.what = data, 0, what

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        if n > self.left():
            raise Bad("%s: %d bytes wanted, %d left" % (self.what, n, self.left()))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def items(self):
        while self.left() > 0:
            item_type = self.u8()
            self.u8()
            length = self.u16()
            yield item_type, Reader(self.take(length), "item %02x" % item_type)


def describe_user(reader, out):
    out.append("  user")
    for sub_type, sub in reader.items():
        if sub_type == 0x51:
            out.append("    51 max=%d" % sub.u32())
        elif sub_type == 0x52:
            out.append("    52 uid=%s" % sub.take(sub.left()).decode())
        elif sub_type == 0x53:
            out.append("    53 invoked=%d performed=%d" % (sub.u16(), sub.u16()))
        elif sub_type == 0x54:
            uid = sub.take(sub.u16()).decode()
            out.append("    54 uid=%s scu=%d scp=%d" % (uid, sub.u8(), sub.u8()))
        elif sub_type == 0x55:
            out.append("    55 name=%s" % sub.take(sub.left()).decode())
        elif sub_type == 0x56:
            uid = sub.take(sub.u16()).decode()
            out.append("    56 uid=%s info=%s" % (uid, sub.take(sub.left()).hex()))
        else:
            out.append("    %02x length=%d" % (sub_type, sub.left()))
        if sub.left():
            raise Bad("sub-item %02x: %d bytes left over" % (sub_type, sub.left()))


def describe_rq(body, out):
    r = Reader(body, "A-ASSOCIATE-RQ")
    version = r.u16()
    r.u16()
    called, calling = r.take(16), r.take(16)
    zeros = r.take(32)
    out.append("  version=%d called=%r calling=%r reserved-zero=%s" % (
        version, called.decode("latin-1"), calling.decode("latin-1"), zeros == b"\0" * 32))
    for item_type, it in r.items():
        if item_type == 0x10:
            out.append("  10 uid=%s" % it.take(it.left()).decode())
        elif item_type == 0x20:
            context_id = it.u8()
            reserved = it.take(3)
            out.append("  20 id=%d reserved=%s" % (context_id, reserved.hex()))
            for sub_type, sub in it.items():
                uid = sub.take(sub.left()).decode()
                out.append("    %02x uid=%s (%s)" % (sub_type, uid, uid_name(uid)))
        elif item_type == 0x50:
            describe_user(it, out)
        else:
            out.append("  %02x length=%d" % (item_type, it.left()))


def describe_pdata(body, out):
    r = Reader(body, "P-DATA-TF")
    while r.left() > 0:
        length = r.u32()
        if length < 2:
            raise Bad("PDV length %d" % length)
        pdv = r.take(length)
        out.append("  pdv length=%d id=%d control=%d data=%d" % (length, pdv[0], pdv[1], length - 2))


def describe(data):
    """One text block for the PDUs of data: a line per PDU, indented lines per item."""
    out, r = [], Reader(data, "stream")
    try:
        while r.left() > 0:
            start = r.pos
            pdu_type = r.u8()
            r.u8()
            length = r.u32()
            body = r.take(length)
            out.append("pdu %02x length=%d" % (pdu_type, length))
            if pdu_type == 0x01:
                describe_rq(body, out)
                if reencode_rq(data[start:r.pos]) != data[start:r.pos]:
                    out.append("  re-encoded differently")
            elif pdu_type == 0x04:
                describe_pdata(body, out)
            elif pdu_type in (0x05, 0x06):
                out.append("  reserved=%s" % body.hex())
            else:
                out.append("  body=%s" % body.hex())
    except Bad as e:
        out.append("error: %s" % e)
    return "\n".join(out) + "\n"


def reencode_rq(raw):
    """The RQ built again from its decoded parts: equal bytes show lengths and padding right."""
    r = Reader(raw[6:], "A-ASSOCIATE-RQ")
    head = r.take(68)
    items = b""
    for item_type, it in r.items():
        if item_type in (0x20, 0x50):
            prefix = it.take(4) if item_type == 0x20 else b""
            subs = b"".join(item(t, s.take(s.left())) for t, s in it.items())
            items += item(item_type, prefix + subs)
        else:
            items += item(item_type, it.take(it.left()))
    return pdu(raw[0], head + items)


# ---- peer

def read_pdu(connection, record):
    def exact(n):
        data = b""
        while len(data) < n:
            piece = connection.recv(n - len(data))
            if not piece:
                raise EOFError()
            data += piece
        if record:
            record.write(data)
        return data
    head = exact(6)
    return head + exact(struct.unpack(">I", head[2:6])[0])


def ends_data_set(raw):
    """A P-DATA-TF PDU whose last PDV is the last fragment of a data set."""
    if raw[0] != 0x04:
        return True
    r, control = Reader(raw[6:], "P-DATA-TF"), None
    while r.left() > 0:
        pdv = r.take(r.u32())
        control = pdv[1]
    return control == 2


def encode_dataset(ds, implicit=True):
    """A data set in Implicit (or Explicit) VR Little Endian."""
    from pydicom.filebase import DicomBytesIO
    from pydicom.filewriter import write_dataset
    out = DicomBytesIO()
    out.is_little_endian, out.is_implicit_VR = True, implicit
    write_dataset(out, ds)
    return out.getvalue()


def answer_items(items):
    from pydicom.dataset import Dataset
    from pydicom.sequence import Sequence
    sequence = []
    for values in items:
        item = Dataset()
        for key, value in values.items():
            if len(key) == 8 and all(c in "0123456789ABCDEFabcdef" for c in key):
                item.add_new(int(key, 16), value[0], value[1])
            else:
                setattr(item, key, value)
        sequence.append(item)
    ds = Dataset()
    ds.add_new(0x28130111, "SQ", Sequence(sequence))
    return encode_dataset(ds, implicit=False)


def exact_read(connection, n, record):
    data = b""
    while len(data) < n:
        piece = connection.recv(min(n - len(data), 1 << 20))
        if not piece:
            raise EOFError()
        data += piece
    if record:
        record.write(data)
    return data


def note(transcript, text):
    if transcript:
        with open(transcript, "a") as f:
            f.write(text + "\n")


def recv_file_pdu(connection, record, transcript, acks, number):
    head = exact_read(connection, 6, record)
    count = struct.unpack(">I", head[2:6])[0]
    note(transcript, "filepdu type=%02x reserved=%02x items=%d" % (head[0], head[1], count))
    if count == 0:
        return
    length = struct.unpack(">I", exact_read(connection, 4, record))[0]
    data = exact_read(connection, length, record)
    note(transcript, "dataset length=%d" % length)
    if transcript:
        with open("%s.%d.dataset" % (transcript, number), "wb") as f:
            f.write(data)
    for k in range(1, count):
        size = struct.unpack(">I", exact_read(connection, 4, record))[0]
        body = exact_read(connection, size, record)
        import hashlib
        note(transcript, "stream %d length=%d sha256=%s" % (k, size, hashlib.sha256(body).hexdigest()))
        if transcript:
            with open("%s.%d.stream.%d" % (transcript, number, k), "wb") as f:
                f.write(body)
        ack = acks[k - 1] if k - 1 < len(acks) else 1
        connection.sendall(struct.pack(">I", ack))
        note(transcript, "ack %d" % ack)
        if ack == 0:
            return


def send_file_pdu(connection, record, transcript, items, files):
    data = answer_items(items)
    connection.sendall(bytes([0x44, 0]) + struct.pack(">I", len(items) + 1) + struct.pack(">I", len(data)) + data)
    for name in files:
        with open(name, "rb") as f:
            body = f.read()
        connection.sendall(struct.pack(">I", len(body)) + body)
        ack = struct.unpack(">I", exact_read(connection, 4, record))[0]
        note(transcript, "file %s ack %08x" % (os.path.basename(name), ack))
        if ack == 0:
            return


def accept_one(opts):
    """Listens on the host (127.0.0.1 by default) and port, writes the ready file (its PID)
    and takes one connection; gives the listening socket and the connection."""
    host = opts.get("host", "127.0.0.1")
    server = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, int(opts["port"])))
    server.listen(1)
    with open(opts["ready"] + ".part", "w") as f:
        f.write(str(os.getpid()))
    os.replace(opts["ready"] + ".part", opts["ready"])
    connection, _ = server.accept()
    return server, connection


def serve(args):
    opts, steps = {}, []
    i = 0
    while i < len(args):
        if args[i].startswith("--"):
            opts[args[i][2:]] = args[i + 1]
            i += 2
        else:
            steps.append(args[i])
            i += 1
    if any(step.split(":")[0] in ("cmd", "data", "packed", "split", "splitdata", "sendfile") for step in steps):
        import pydicom.filewriter  # noqa: F401  (loaded before it listens, not while a client waits)
    server, connection = accept_one(opts)
    record = open(opts["record"], "ab", buffering=0) if "record" in opts else None
    transcript = opts.get("transcript")
    file_pdus = 0
    try:
        for step in steps:
            verb, _, value = step.partition(":")
            if verb == "recvfile":
                file_pdus += 1
                acks = [int(a) for a in value.split(",")] if value else []
                recv_file_pdu(connection, record, transcript, acks, file_pdus)
            elif verb == "sendfile":
                items, _, files = value.rpartition(":")
                if items.startswith("@"):
                    with open(items[1:]) as f:
                        items = f.read()
                if files.startswith("@"):
                    with open(files[1:]) as f:
                        files = ",".join(f.read().splitlines())
                send_file_pdu(connection, record, transcript, json.loads(items),
                              [f for f in files.split(",") if f])
            elif verb == "rawfile":
                connection.sendall(bytes.fromhex(value))
            elif verb in ("recv", "recvdata"):
                while True:
                    raw = read_pdu(connection, record)
                    if transcript:
                        with open(transcript, "a") as f:
                            f.write(describe(raw))
                    if verb == "recv" or ends_data_set(raw):
                        break
            elif verb == "send":
                connection.sendall(bytes.fromhex(value))
            elif verb == "ac":
                connection.sendall(encode_ac(json.loads(value)))
            elif verb == "split":
                context_id, _, values = value.partition(":")
                command = encode_elements(json.loads(values), True)
                half = len(command) // 2
                connection.sendall(pdata((int(context_id), 1, command[:half])))
                time.sleep(0.05)
                connection.sendall(pdata((int(context_id), 3, command[half:])))
            elif verb == "splitdata":
                context_id, count, values = value.split(":", 2)
                data, count = encode_elements(json.loads(values), False), int(count)
                size = -(-len(data) // count)
                pieces = [data[k:k + size] for k in range(0, len(data), size)]
                for k, piece in enumerate(pieces):
                    connection.sendall(pdata((int(context_id), 2 if k == len(pieces) - 1 else 0, piece)))
                    time.sleep(0.02)
            elif verb in ("cmd", "data", "packed", "raw"):
                parts = value.split(":", 1)
                context_id = int(parts[0])
                if verb == "cmd":
                    message = pdata((context_id, 3, encode_elements(json.loads(parts[1]), True)))
                elif verb == "data":
                    message = pdata((context_id, 2, encode_elements(json.loads(parts[1]), False)))
                elif verb == "raw":
                    message = pdata((context_id, 2, bytes.fromhex(parts[1])))
                else:
                    first, _, second = parts[1].partition("}:")
                    message = pdata((context_id, 3, encode_elements(json.loads(first + "}"), True)),
                                    (context_id, 2, encode_elements(json.loads(second), False)))
                connection.sendall(message)
            elif verb == "sleep":
                time.sleep(int(value) / 1000)
            elif verb == "close":
                connection.close()
                return 0
            elif verb == "accept":
                connection.close()
                connection, _ = server.accept()
            elif verb == "wait":
                break
        while True:
            data = connection.recv(65536)
            if not data:
                return 0
            if record:
                record.write(data)
    except (EOFError, ConnectionError):
        return 0


# ---- printer

PRINT_COMMANDS = {0x0110: "N-GET", 0x0120: "N-SET", 0x0130: "N-ACTION", 0x0140: "N-CREATE", 0x0150: "N-DELETE"}
FILM_BOX = "1.2.840.10008.5.1.1.2"
IMAGE_BOX = {False: "1.2.840.10008.5.1.1.4", True: "1.2.840.10008.5.1.1.4.1"}
COLOR_META = "1.2.840.10008.5.1.1.18"


def decode_elements(raw):
    from pydicom.filebase import DicomBytesIO
    from pydicom.filereader import read_dataset
    stream = DicomBytesIO(raw)
    return read_dataset(stream, True, True)


def summary(ds):
    """The request's data set as JSON-able values; preformatted images by their geometry."""
    out = {}
    for element in ds:
        if element.VR == "SQ":
            items = []
            for it in element.value:
                if "PixelData" in it:
                    items.append({"Rows": int(it.Rows), "Columns": int(it.Columns),
                                  "SamplesPerPixel": int(it.SamplesPerPixel),
                                  "PhotometricInterpretation": str(it.PhotometricInterpretation),
                                  "BitsAllocated": int(it.BitsAllocated), "PixelBytes": len(it.PixelData)})
                else:
                    items.append(summary(it))
            out[element.keyword] = items
        elif element.value is None or element.value == "":
            out[element.keyword] = None
        else:
            out[element.keyword] = str(element.value)
    return out


def read_message(connection):
    """The next command and its data set (or None), with the context id; None for A-RELEASE-RQ."""
    parts, command, data, context = {}, None, None, 0
    while True:
        raw = read_pdu(connection, None)
        if raw[0] == 0x05:
            connection.sendall(pdu(0x06, b"\0" * 4))
            return None
        if raw[0] != 0x04:
            raise EOFError()
        r = Reader(raw[6:], "P-DATA-TF")
        while r.left() > 0:
            pdv = r.take(r.u32())
            context, control = pdv[0], pdv[1]
            kind = "command" if control & 1 else "data"
            parts[kind] = parts.get(kind, b"") + pdv[2:]
            if control & 2:
                if kind == "command":
                    command = decode_elements(parts.pop(kind))
                    if int(command.CommandDataSetType) == 0x0101:
                        return context, command, None
                else:
                    data = decode_elements(parts.pop(kind))
                    return context, command, data


def print_serve(args):
    opts, statuses = {"boxes": "6"}, {}
    i = 0
    while i < len(args):
        if args[i] == "--status":
            command, _, status = args[i + 1].partition("=")
            statuses[command] = int(status, 16)
        else:
            opts[args[i][2:]] = args[i + 1]
        i += 2
    import pydicom.filewriter  # noqa: F401
    from pydicom.dataset import Dataset
    _, connection = accept_one(opts)
    log = open(opts["log"], "a", buffering=1)
    try:
        rq = read_pdu(connection, None)
        r = Reader(rq[6:], "A-ASSOCIATE-RQ")
        r.take(68)
        contexts = []
        for item_type, it in r.items():
            if item_type != 0x20:
                continue
            context_id = it.u8()
            it.take(3)
            syntaxes = [sub.take(sub.left()).decode().rstrip("\0") for _, sub in it.items()]
            contexts.append((context_id, syntaxes[0], syntaxes[1:]))
        log.write(json.dumps({"association": [c[1] for c in contexts]}) + "\n")
        answer = {"contexts": [[c[0], 0 if "1.2.840.10008.1.2" in c[2] else 4, "1.2.840.10008.1.2"]
                               for c in contexts], "max": 16384, "impl_uid": "1.2.826.0.1.3680043.9.7.1"}
        connection.sendall(encode_ac(answer))
        color = any(c[1] == COLOR_META for c in contexts)
        while True:
            message = read_message(connection)
            if message is None:
                return 0
            context, command, data = message
            field = int(command.CommandField)
            name = PRINT_COMMANDS.get(field, "%04X" % field)
            sop_class = str(command.get("AffectedSOPClassUID", command.get("RequestedSOPClassUID", "")))
            instance = str(command.get("AffectedSOPInstanceUID", command.get("RequestedSOPInstanceUID", "")))
            log.write(json.dumps({"command": name, "id": int(command.MessageID), "context": context,
                                  "class": sop_class, "instance": instance,
                                  "dataset": summary(data) if data is not None else None}) + "\n")
            status = statuses.get(name, 0)
            reply = None
            if status < 0xA000 or status >= 0xB000 and status < 0xC000:
                if name == "N-GET":
                    reply = Dataset()
                    reply.PrinterStatus, reply.PrinterStatusInfo = "NORMAL", "NORMAL"
                elif name == "N-CREATE" and sop_class == FILM_BOX and int(opts["boxes"]) >= 0:
                    reply = Dataset()
                    reply.ImageDisplayFormat = "STANDARD\\2,3"
                    items = []
                    for k in range(int(opts["boxes"])):
                        ref = Dataset()
                        ref.ReferencedSOPClassUID = IMAGE_BOX[color]
                        ref.ReferencedSOPInstanceUID = "%s.%d" % (instance, k + 1)
                        items.append(ref)
                    reply.ReferencedImageBoxSequence = items
            response = {"CommandField": field | 0x8000, "MessageIDBeingRespondedTo": int(command.MessageID),
                        "CommandDataSetType": 0x0102 if reply is not None else 0x0101, "Status": status}
            if sop_class:
                response["AffectedSOPClassUID"] = sop_class
            if instance:
                response["AffectedSOPInstanceUID"] = instance
            pdvs = [(context, 3, encode_elements(response, True))]
            if reply is not None:
                from pydicom.filebase import DicomBytesIO
                from pydicom.filewriter import write_dataset
                out = DicomBytesIO()
                out.is_little_endian, out.is_implicit_VR = True, True
                write_dataset(out, reply)
                pdvs.append((context, 2, out.getvalue()))
            connection.sendall(pdata(*pdvs))
    except (EOFError, ConnectionError):
        return 0


# ---- hostile peer

SERVER_RQ, SERVER_RSP = 0x0065, 0x7C38

HOSTILE_MODES = {
    "no-status": "the right response without Status (0000,0900)",
    "empty-status": "the right response with a Status of no value",
    "wrong-field": "a C-FIND-RSP, success, whatever was asked",
    "wrong-id": "the right response naming the next Message ID",
    "no-id": "the right response without Message ID Being Responded To",
    "data-without-command": "an identifier in a data PDV, and no command",
    "bad-identifier": "a pending response whose identifier does not parse, then a final success",
    "unknown-status": "the right response with status A801, which no table names",
    "one-answer": "one final success carrying the answer's data set (private requests)",
    "strict": "the right response, success; a request whose command names another SOP class than its "
              "context's is logged as a violation and the association aborted",
    "no-context": "the association accepted with every presentation context refused",
    "slow": "the right response, success, 0.4 s after each request",
    "trickle": "the right response, success, one byte every 0.25 s",
    "no-read": "the association accepted, then nothing more is read",
    "echo-with-data": "a C-ECHO-RSP, success, announcing a data set, and 8 MB of one",
    "many-identifiers": "250000 pending responses, each with an identifier of 3 KB, then a final success",
    "slow-pending": "six pending responses with an identifier, 0.4 s apart, then a final success",
}


def response_field(field):
    return SERVER_RSP if field == SERVER_RQ else field | 0x8000


def hostile_answer(mode, context, command):
    """The PDVs answering one request as mode says."""
    from pydicom.dataset import Dataset
    field, message_id = int(command.CommandField), int(command.MessageID)
    sop_class = str(command.get("AffectedSOPClassUID", command.get("RequestedSOPClassUID", "")))
    response = {"CommandField": response_field(field), "MessageIDBeingRespondedTo": message_id,
                "CommandDataSetType": 0x0101, "Status": 0}
    if sop_class:
        response["AffectedSOPClassUID"] = sop_class
    identifier = Dataset()
    identifier.PatientID = "HOSTILE"
    identifier.QueryRetrieveLevel = "STUDY"
    if mode == "no-status":
        del response["Status"]
    elif mode == "empty-status":
        response["Status"] = None
    elif mode == "wrong-field":
        response["CommandField"] = 0x8020
    elif mode == "wrong-id":
        response["MessageIDBeingRespondedTo"] = message_id + 1
    elif mode == "no-id":
        del response["MessageIDBeingRespondedTo"]
    elif mode == "unknown-status":
        response["Status"] = 0xA801
    elif mode == "data-without-command":
        return [(context, 2, encode_dataset(identifier))]
    elif mode == "bad-identifier":
        pending = dict(response, CommandDataSetType=0x0102, Status=0xFF00)
        # an element that claims more bytes than follow
        broken = struct.pack("<HHI", 0x0010, 0x0020, 0x1000) + b"HOSTILE"
        return [(context, 3, encode_elements(pending, True)), (context, 2, broken),
                (context, 3, encode_elements(response, True))]
    elif mode == "echo-with-data":
        response["CommandDataSetType"] = 0x0102
        big = Dataset()
        big.add_new(0x0040A160, "UT", "x" * (8 << 20))
        return [(context, 3, encode_elements(response, True)), (context, 2, encode_dataset(big))]
    elif mode == "one-answer":
        response["CommandDataSetType"] = 0x0102
        answer = Dataset()
        answer.PatientID = "ONE-ANSWER"
        return [(context, 3, encode_elements(response, True)), (context, 2, encode_dataset(answer))]
    return [(context, 3, encode_elements(response, True))]


def slow_identifier():
    from pydicom.dataset import Dataset
    identifier = Dataset()
    identifier.PatientID = "SLOW"
    identifier.QueryRetrieveLevel = "STUDY"
    return identifier


def send_many_identifiers(connection, context, command):
    """The pending responses in PDUs of about 16 KB, built from one encoded pair."""
    from pydicom.dataset import Dataset
    base = {"CommandField": response_field(int(command.CommandField)),
            "MessageIDBeingRespondedTo": int(command.MessageID), "CommandDataSetType": 0x0102,
            "Status": 0xFF00}
    identifier = Dataset()
    identifier.PatientID = "MANY"
    identifier.QueryRetrieveLevel = "STUDY"
    identifier.PatientComments = "x" * 3000
    pair = b"".join(struct.pack(">IBB", len(part) + 2, context, control) + part
                    for control, part in ((3, encode_elements(base, True)), (2, encode_dataset(identifier))))
    per_pdu = max(1, 16384 // len(pair))
    chunk = pdu(0x04, pair * per_pdu)
    left = 250000
    while left >= per_pdu:
        connection.sendall(chunk)
        left -= per_pdu
    if left:
        connection.sendall(pdu(0x04, pair * left))
    final = dict(base, CommandDataSetType=0x0101, Status=0)
    connection.sendall(pdata((context, 3, encode_elements(final, True))))


def accept_all(connection, refuse=False):
    """Reads the A-ASSOCIATE-RQ and accepts every context in Implicit VR Little Endian (refuse:
    none, as abstract syntax not supported); gives the proposed abstract syntax per context id."""
    rq = read_pdu(connection, None)
    r = Reader(rq[6:], "A-ASSOCIATE-RQ")
    r.take(68)
    contexts, roles = [], []
    for item_type, it in r.items():
        if item_type == 0x20:
            context_id = it.u8()
            it.take(3)
            syntaxes = [sub.take(sub.left()).decode().rstrip("\0") for _, sub in it.items()]
            contexts.append((context_id, syntaxes))
        elif item_type == 0x50:
            for sub_type, sub in it.items():
                if sub_type == 0x54:
                    uid = sub.take(sub.u16()).decode()
                    roles.append([uid, sub.u8(), sub.u8()])
    answer = {"contexts": [[c[0], 3 if refuse else 0 if "1.2.840.10008.1.2" in c[1][1:] else 4,
                            "1.2.840.10008.1.2"] for c in contexts],
              "max": 16384, "impl_uid": "1.2.826.0.1.3680043.9.7.1", "roles": roles}
    connection.sendall(encode_ac(answer))
    return {c[0]: c[1][0] for c in contexts}


def hostile_serve(args):
    opts = {args[i][2:]: args[i + 1] for i in range(0, len(args) - 1, 2)}
    mode = opts["mode"]
    if mode not in HOSTILE_MODES:
        sys.stderr.write("unknown mode %s\n" % mode)
        return 2
    import pydicom.filewriter  # noqa: F401
    server, connection = accept_one(opts)
    log = open(opts["log"], "a", buffering=1)
    for number in range(int(opts.get("connections", "1"))):
        if number > 0:
            connection, _ = server.accept()
        hostile_association(mode, connection, log)
        connection.close()
    return 0


def hostile_association(mode, connection, log):
    try:
        proposed = accept_all(connection, mode == "no-context")
        log.write(json.dumps({"associate": sorted(set(proposed.values()))}) + "\n")
        if mode == "no-read":
            time.sleep(3600)  # until the peer is stopped
        while True:
            message = read_message(connection)
            if message is None:
                log.write(json.dumps({"end": "release"}) + "\n")
                return
            context, command, data = message
            entry = {"command": "%04X" % int(command.CommandField), "id": int(command.MessageID)}
            if data is not None:
                entry["data"] = len(data)
            if mode == "strict":
                entry["context"] = proposed.get(context, "")
                entry["class"] = str(command.get("AffectedSOPClassUID", command.get("RequestedSOPClassUID", "")))
                if entry["context"] != entry["class"]:
                    entry["violation"] = True
                    log.write(json.dumps(entry) + "\n")
                    connection.sendall(pdu(0x07, b"\0\0\0\0"))
                    log.write(json.dumps({"end": "aborted"}) + "\n")
                    return
            log.write(json.dumps(entry) + "\n")
            if mode == "slow":
                time.sleep(0.4)
            if mode == "many-identifiers":
                send_many_identifiers(connection, context, command)
                continue
            if mode == "slow-pending":
                pending, identifier, final = hostile_answer("bad-identifier", context, command)
                for _ in range(6):
                    time.sleep(0.4)
                    connection.sendall(pdata(pending, (context, 2, encode_dataset(slow_identifier()))))
                connection.sendall(pdata(final))
                continue
            pdvs = hostile_answer(mode, context, command)
            answer = pdata(*pdvs)
            if mode == "echo-with-data":
                # the command, then the data set in PDUs of 16 KB
                connection.sendall(pdata(pdvs[0]))
                data = pdvs[1][2]
                for k in range(0, len(data), 16384):
                    connection.sendall(pdata((context, 2 if k + 16384 >= len(data) else 0, data[k:k + 16384])))
            elif mode == "trickle":
                for k in range(len(answer)):
                    connection.sendall(answer[k:k + 1])
                    time.sleep(0.25)
            else:
                connection.sendall(answer)
    except (EOFError, ConnectionError):
        log.write(json.dumps({"end": "closed"}) + "\n")


def main(argv):
    if len(argv) >= 3 and argv[1] == "decode":
        for name in argv[2:]:
            with open(name, "rb") as f:
                sys.stdout.write(describe(f.read()))
        return 0
    if len(argv) == 3 and argv[1] == "encode-ac":
        print(encode_ac(json.loads(argv[2])).hex())
        return 0
    if len(argv) >= 2 and argv[1] == "hostile":
        return hostile_serve(argv[2:])
    if len(argv) >= 2 and argv[1] == "print":
        return print_serve(argv[2:])
    if len(argv) >= 2 and argv[1] == "serve":
        return serve(argv[2:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
