#!/usr/bin/python3
"""Generates dicom/dictionary/DictionaryTable.inc.

Inputs: entries.txt (tags, representations, private and vendor names),
overrides.txt (the library's own names, allowed representation differences,
attribute numbers), and the standard's dictionary as data: pydicom's
_dicom_dict.py (names, value multiplicities, representations) and DCMTK's
dicom.dic (value multiplicities of tags pydicom lacks).

A second output, DictionarySupplement.inc, holds the standard's entries that
the tables above lack (current, retired and repeating-group ones), taken from
the same two dictionaries: pydicom's first, DCMTK's for tags pydicom has not.

Stops with a message on any count, number or representation that does not
hold. The output is deterministic: rerunning it must reproduce the checked-in
files byte for byte.
"""
import argparse
import ast
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

VR_NAMES = ["UNKNOWN", "UL", "UI", "US", "AE", "AT", "LO", "SH", "OB", "CS",
            "SQ", "DA", "TM", "ST", "PN", "IS", "DS", "AS", "LT", "SL",
            "FD", "US_SS", "OW_OB", "SS", "OW", "NONE", "FL", "UT", "DT"]

# Counts the dictionary is built with.
STANDARD_TOTAL = 1507
NUMBERED_PRIVATE = 7
BUILDER_COUNTS = (609, 798, 101)     # numbered entries of the three builders
TAIL_TAGS = [(0x7FE0, 0x0000), (0x7FE0, 0x0010), (0xFFFC, 0xFFFC),
             (0xFFFE, 0xE000), (0xFFFE, 0xE00D), (0xFFFE, 0xE0DD)]
OVERLAY_GROUPS = [0x6002, 0x6004, 0x6006, 0x6008, 0x6010, 0x6012, 0x6014]
RETIRED_COUNT = 52
VENDOR_COUNT = 612
APPENDED_COUNT = 879
HIGHEST_NUMBER = 1517


class GenError(Exception):
    pass


def fail(msg):
    raise GenError(msg)


def hexnum(text):
    return int(text, 16)


def parse_tag(text):
    m = re.fullmatch(r"\(?([0-9A-F]{4}),([0-9A-F]{4})\)?", text)
    if not m:
        fail("bad tag %r" % text)
    return hexnum(m.group(1)), hexnum(m.group(2))


def name_bytes(text):
    """Name text to bytes; "[A8 43]" stands for those bytes."""
    out = bytearray()
    pos = 0
    for m in re.finditer(r"\[((?:[0-9A-F]{2} ?)+)\]", text):
        out += text[pos:m.start()].encode("utf-8")
        out += bytes(int(h, 16) for h in m.group(1).split())
        pos = m.end()
    out += text[pos:].encode("utf-8")
    if out == b"(no name)":
        return b""
    return bytes(out)


def read_sections(path):
    sections = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("#") or not line.strip():
                continue
            m = re.fullmatch(r"\[(\w+)\]", line)
            if m:
                current = m.group(1)
                sections[current] = []
                continue
            if current is None:
                fail("text before the first section: %r" % line)
            sections[current].append(line)
    return sections


def strip_period(body):
    if not body.endswith("."):
        fail("line does not end with a period: %r" % body[-40:])
    return body[:-1]


def group_header(line):
    m = re.match(r"group ([0-9A-F]{4}) \((\d+)(?: entries)?\): (.*)$", line)
    if not m:
        fail("bad group line %r" % line[:60])
    return hexnum(m.group(1)), int(m.group(2)), strip_period(m.group(3))


VR_RE = "|".join(sorted(VR_NAMES, key=len, reverse=True))


def parse_standard(lines):
    rows = []
    for line in lines:
        group, count, body = group_header(line)
        items = body.split(", ")
        if len(items) != count:
            fail("group %04X: %d entries listed, %d stated" % (group, len(items), count))
        for item in items:
            m = re.fullmatch(r"([0-9A-F]{4}) (%s)" % VR_RE, item)
            if not m:
                fail("group %04X: bad item %r" % (group, item))
            rows.append(dict(group=group, element=hexnum(m.group(1)), vr=m.group(2)))
    return rows


def parse_numbered(lines):
    rows = []
    for item in strip_period(" ".join(lines)).split("; "):
        m = re.fullmatch(r"(\([0-9A-F]{4},[0-9A-F]{4}\)) (%s) (.+) \[(\d+)\]" % VR_RE, item)
        if not m:
            fail("bad numbered item %r" % item)
        g, e = parse_tag(m.group(1))
        rows.append(dict(group=g, element=e, vr=m.group(2), name=name_bytes(m.group(3)),
                         vm="1", number=int(m.group(4))))
    return rows


def parse_retired(lines):
    rows = []
    for item in strip_period(" ".join(lines)).split("; "):
        m = re.fullmatch(r"(\([0-9A-F]{4},[0-9A-F]{4}\)) (%s) (.+)" % VR_RE, item)
        if not m:
            fail("bad retired item %r" % item)
        g, e = parse_tag(m.group(1))
        rows.append(dict(group=g, element=e, vr=m.group(2), name=name_bytes(m.group(3)), vm="1"))
    return rows


def parse_private_groups(lines, with_vm):
    """Items "EEEE VR [VM "x"] Name" or "Name: EEEE VR, EEEE VR"."""
    rows = []
    counts = {}
    single = re.compile(r"([0-9A-F]{4}) (%s)(?: VM \"([^\"]*)\")? (.*)" % VR_RE, re.S)
    shared = re.compile(r"(.+): ((?:[0-9A-F]{4} (?:%s)(?:, )?)+)" % VR_RE, re.S)
    for line in lines:
        group, count, body = group_header(line)
        counts[group] = count
        got = 0
        for item in body.split("; "):
            m = single.fullmatch(item)
            if m and (with_vm or m.group(3) is None):
                vm = m.group(3) if m.group(3) is not None else "1"
                rows.append(dict(group=group, element=hexnum(m.group(1)), vr=m.group(2),
                                 name=name_bytes(m.group(4)), vm=vm))
                got += 1
                continue
            m = shared.fullmatch(item)
            if not m:
                fail("group %04X: bad item %r" % (group, item))
            name = name_bytes(m.group(1))
            for sub in m.group(2).split(", "):
                e, vr = sub.split(" ")
                rows.append(dict(group=group, element=hexnum(e), vr=vr, name=name, vm="1"))
                got += 1
        if got != count:
            fail("group %04X: %d entries listed, %d stated" % (group, got, count))
    return rows, counts


def read_overrides(path):
    ov = dict(names={}, vrs={}, numbers=[], defer=[], unused=set())
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            kind = parts[0]
            if kind == "name" and len(parts) == 3:
                ov["names"][parse_tag(parts[1])] = parts[2].encode("utf-8")
            elif kind == "vr" and len(parts) == 4:
                ov["vrs"][parse_tag(parts[1])] = (parts[2], parts[3].replace("_", " "))
            elif kind == "number" and len(parts) == 5:
                ov["numbers"].append((int(parts[1]), parse_tag(parts[2]), parts[3].encode(), parts[4]))
            elif kind == "defer" and len(parts) == 2:
                a, b = parts[1].split("-")
                ov["defer"].append((parse_tag(a), parse_tag(b)))
            elif kind == "unused" and len(parts) == 2:
                ov["unused"].add(int(parts[1]))
            else:
                fail("bad override line %r" % raw.strip())
    return ov


def read_pydicom(path):
    """The two dictionary literals of _dicom_dict.py, parsed as data."""
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    tables = {}
    for node in tree.body:
        target = None
        if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            target, value = node.target.id, node.value
        elif isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name):
            target, value = node.targets[0].id, node.value
        if target in ("DicomDictionary", "RepeatersDictionary"):
            tables[target] = ast.literal_eval(value)
    if "DicomDictionary" not in tables:
        fail("no DicomDictionary in %s" % path)
    return tables["DicomDictionary"], tables.get("RepeatersDictionary", {})


def pydicom_entry(tag, plain, repeaters):
    g, e = tag
    key = (g << 16) | e
    if key in plain:
        return plain[key]
    text = "%04X%04X" % (g, e)
    for mask, entry in repeaters.items():
        if len(mask) == 8 and all(m in "xX" or m.upper() == t for m, t in zip(mask, text)):
            return entry
    return None


def read_dcmtk(path):
    """(group, element) -> (VR, name, VM); ranges expanded lazily."""
    exact, ranges = {}, []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cols = line.rstrip("\n").split("\t")
            if len(cols) < 4:
                continue
            m = re.fullmatch(r"\(([0-9A-Fa-fx]{4})(?:-([0-9A-Fa-fx]{4}))?,([0-9A-Fa-fx]{4})(?:-([0-9A-Fa-fx]{4}))?\)",
                             cols[0])
            if not m or '"' in cols[0]:
                continue
            if any(c and "x" in c.lower() for c in m.groups()):
                continue
            g1, g2, e1, e2 = m.groups()
            entry = (cols[1], cols[2], cols[3])
            if g2 is None and e2 is None:
                exact[(hexnum(g1), hexnum(e1))] = entry
            else:
                ranges.append((hexnum(g1), hexnum(g2 or g1), hexnum(e1), hexnum(e2 or e1), entry))
    return exact, ranges


def dcmtk_entry(tag, exact, ranges):
    if tag in exact:
        return exact[tag]
    g, e = tag
    for g1, g2, e1, e2, entry in ranges:
        if g1 <= g <= g2 and e1 <= e <= e2 and (g - g1) % 2 == 0:
            return entry
    return None


def rule_name(text):
    """The standard's name as one identifier: each word capitalised; blanks,
    apostrophes, hyphens, brackets and other punctuation dropped."""
    out = []
    for word in text.split():
        word = "".join(ch for ch in word if ch.isascii() and (ch.isalnum() or ch == "_"))
        if word:
            out.append(word[0].upper() + word[1:])
    return "".join(out).encode("ascii")


def standard_vr_code(vr):
    vr = vr.strip()
    table = {"US or SS": "US_SS", "OB or OW": "OW_OB", "OW or OB": "OW_OB", "UN": "UNKNOWN"}
    return table.get(vr, vr)


# The standard's VRs the type codes lack, as the reader holds them: long texts
# as UT, the other binary and 64-bit kinds as bytes; DCMTK's lower-case codes.
SUPPLEMENT_VRS = {"US or SS": "US_SS", "OB or OW": "OW_OB", "OW or OB": "OW_OB", "US or OW": "OW",
                  "US or SS or OW": "OW", "UN": "UNKNOWN", "UC": "UT", "UR": "UT",
                  "OD": "OB", "OF": "OB", "OL": "OB", "OV": "OB", "SV": "OB", "UV": "OB",
                  "xs": "US_SS", "ox": "OW_OB", "px": "OW_OB", "lt": "OW", "up": "UL", "na": "NONE"}


def supplement_vr(vr, tag_name):
    vr = SUPPLEMENT_VRS.get(vr.strip(), vr.strip())
    if vr not in VR_NAMES:
        fail("%s: representation %r has no type code" % (tag_name, vr))
    return vr


def repeater_mask(pattern):
    """pydicom's "60xx0010" as (first tag, mask): x digits are free; a free
    group digit stands for the even groups only (odd groups are private)."""
    if not re.fullmatch(r"[0-9A-Fa-fx]{8}", pattern):
        fail("bad repeating tag %r" % pattern)
    first = int(pattern.replace("x", "0"), 16)
    mask = int("".join("0" if c == "x" else "F" for c in pattern), 16)
    if "x" in pattern[:4]:
        mask |= 0x00010000
    return first, mask


def build_supplement(held, plain, repeaters, dexact):
    """The standard's entries that no row of the tables holds."""
    masks = []
    for pattern, entry in sorted(repeaters.items()):
        first, mask = repeater_mask(pattern)
        masks.append(dict(tag=first, mask=mask, vr=supplement_vr(entry[0], pattern),
                          name=rule_name(entry[2]), vm=entry[1]))

    def repeated(tag):
        key = (tag[0] << 16) | tag[1]
        return any(key & m["mask"] == m["tag"] for m in masks)

    rows = {}
    for key, entry in plain.items():
        tag = (key >> 16, key & 0xFFFF)
        if tag[0] & 1:
            fail("%s: a private tag in the standard's dictionary" % tag_text(tag))
        if tag not in held:
            rows[tag] = dict(group=tag[0], element=tag[1], vr=supplement_vr(entry[0], tag_text(tag)),
                             name=rule_name(entry[2]), vm=entry[1])
    for tag, (vr, name, vm) in dexact.items():
        if tag in held or tag in rows or tag[0] & 1 or repeated(tag):
            continue
        rows[tag] = dict(group=tag[0], element=tag[1], vr=supplement_vr(vr, tag_text(tag)),
                         name=rule_name(name), vm=vm)
    return [rows[t] for t in sorted(rows)], masks


def tag_text(tag):
    return "(%04X,%04X)" % tag


def build(args):
    sections = read_sections(args.entries)
    ov = read_overrides(args.overrides)
    plain, repeaters = read_pydicom(args.pydicom)
    dexact, dranges = read_dcmtk(args.dcmtk)

    standard = parse_standard(sections["standard"])
    if len(standard) != STANDARD_TOTAL:
        fail("%d standard entries, expected %d" % (len(standard), STANDARD_TOTAL))
    numbered_private = parse_numbered(sections["numbered"])
    if len(numbered_private) != NUMBERED_PRIVATE:
        fail("%d numbered private entries" % len(numbered_private))
    retired = parse_retired(sections["retired"])
    if len(retired) != RETIRED_COUNT:
        fail("%d retired entries" % len(retired))
    vendor, _ = parse_private_groups(sections["vendor"], with_vm=False)
    if len(vendor) != VENDOR_COUNT:
        fail("%d vendor entries" % len(vendor))
    own, own_counts = parse_private_groups(sections["own"], with_vm=True)
    if sorted(own_counts) != [0x0075, 0x2809, 0x2811, 0x2813, 0x2815, 0x2817]:
        fail("own private groups: %s" % sorted(own_counts))

    # Standard names, multiplicities and the representation check.
    vr_used = set()
    for row in standard:
        tag = (row["group"], row["element"])
        py = pydicom_entry(tag, plain, repeaters)
        dc = dcmtk_entry(tag, dexact, dranges)
        if tag in ov["names"]:
            row["name"] = ov["names"][tag]
        elif py is not None:
            row["name"] = rule_name(py[2])
        else:
            fail("%s: no standard name and no override" % tag_text(tag))
        row["vm"] = py[1] if py is not None else (dc[2] if dc is not None else "1")
        if py is not None:
            std = standard_vr_code(py[0])
            if std != row["vr"]:
                allowed = ov["vrs"].get(tag)
                if allowed != (row["vr"], py[0]):
                    fail("%s %s: representation %s, the standard says %r (add a vr override)"
                         % (tag_text(tag), row["name"].decode(), row["vr"], py[0]))
                vr_used.add(tag)
    for row in retired:
        tag = (row["group"], row["element"])
        py = pydicom_entry(tag, plain, repeaters)
        if py is not None and standard_vr_code(py[0]) != row["vr"]:
            if ov["vrs"].get(tag) != (row["vr"], py[0]):
                fail("%s %s: representation %s, the standard says %r (add a vr override)"
                     % (tag_text(tag), row["name"].decode(), row["vr"], py[0]))
            vr_used.add(tag)
    unused_vr = set(ov["vrs"]) - vr_used
    if unused_vr:
        fail("vr overrides that match nothing: %s" % ", ".join(map(tag_text, sorted(unused_vr))))
    unknown_names = set(ov["names"]) - {(r["group"], r["element"]) for r in standard}
    if unknown_names:
        fail("name overrides of unlisted tags: %s" % ", ".join(map(tag_text, sorted(unknown_names))))

    # Build order of the numbered entries: tag order, private ones among them,
    # the six tail entries last.
    keyed = sorted(standard + numbered_private, key=lambda r: (r["group"], r["element"]))
    seen = set()
    for r in keyed:
        t = (r["group"], r["element"])
        if t in seen:
            fail("%s listed twice among the numbered entries" % tag_text(t))
        seen.add(t)
    tail = [r for r in keyed if (r["group"], r["element"]) in TAIL_TAGS]
    body = [r for r in keyed if (r["group"], r["element"]) not in TAIL_TAGS]
    if [(r["group"], r["element"]) for r in tail] != TAIL_TAGS:
        fail("tail entries missing")

    # Attribute numbers.
    private_numbers = {r["number"] for r in numbered_private}
    pool = [n for n in range(HIGHEST_NUMBER + 1) if n not in ov["unused"] and n not in private_numbers]
    if len(pool) != STANDARD_TOTAL:
        fail("%d attribute numbers for %d standard entries" % (len(pool), STANDARD_TOTAL))

    def deferred(r):
        t = (r["group"], r["element"])
        return any(a <= t <= b for a, b in ov["defer"])

    std_order = [r for r in body + tail if "number" not in r]
    order = [r for r in std_order if not deferred(r)] + [r for r in std_order if deferred(r)]
    for r, n in zip(order, pool):
        r["number"] = n
    numbers = [r["number"] for r in keyed]
    if len(set(numbers)) != len(numbers):
        fail("attribute numbers are not distinct")
    by_number = {r["number"]: r for r in keyed}
    for n, tag, name, vr in ov["numbers"]:
        r = by_number.get(n)
        if r is None or (r["group"], r["element"]) != tag or r["name"] != name or r["vr"] != vr:
            got = "nothing" if r is None else "%s %s %s" % (
                tag_text((r["group"], r["element"])), r["name"].decode("latin-1"), r["vr"])
            fail("number %d: expected %s %s %s, got %s" % (n, tag_text(tag), name.decode(), vr, got))

    # The three builders.
    p1, p2, p3 = BUILDER_COUNTS
    part1, part2, part3 = body[:p1], body[p1:p1 + p2], body[p1 + p2:]
    if len(part3) != p3:
        fail("third builder has %d numbered entries, expected %d" % (len(part3), p3))
    if part1[-1]["group"] != 0x0028 or part2[0]["group"] != 0x0028:
        fail("first builder does not end inside group 0028")
    if part2[-1]["group"] != 0x300C or part3[0]["group"] != 0x300C or part3[-1]["group"] != 0x6000:
        fail("second builder does not end inside group 300C")
    overlay = [r for r in part3 if r["group"] == 0x6000]
    if len(overlay) * len(OVERLAY_GROUPS) != 189:
        fail("overlay repeats: %d" % (len(overlay) * len(OVERLAY_GROUPS)))

    # Appended rows: first row naming a tag wins.
    appended = retired + vendor + own
    held = set(seen) | {(g, r["element"]) for g in OVERLAY_GROUPS for r in overlay}
    added = 0
    for r in appended:
        t = (r["group"], r["element"])
        if t not in held:
            held.add(t)
            added += 1
    if added != APPENDED_COUNT:
        fail("%d appended rows are new, expected %d" % (added, APPENDED_COUNT))

    supplement, masks = build_supplement(held, plain, repeaters, dexact)
    return dict(part1=part1, part2=part2, part3=part3, tail=tail, appended=appended,
                supplement=supplement, masks=masks)


def c_string(data):
    out = ['"']
    for b in data:
        ch = chr(b)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= b < 127:
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def emit_array(lines, kind, name, rows, text_of):
    """A constexpr std::array of kind with one text_of(r) per row."""
    lines.append("constexpr std::array<%s, %d> %s{{" % (kind, len(rows), name))
    lines.extend("    {%s}," % text_of(r) for r in rows)
    lines.append("}};")
    lines.append("")


def row_text(r, number):
    return "0x%04X, 0x%04X, vr%s, %d, %s, %s" % (
        r["group"], r["element"], r["vr"], number, c_string(r["name"]), c_string(r["vm"].encode("utf-8")))


def emit(tables):
    lines = ["// Generated by tools/dictionary/make_dictionary.py from entries.txt and",
             "// overrides.txt; do not edit. Rows: group, element, representation,",
             "// attribute number (-1: numbered when added), name, value multiplicity.",
             ""]

    def table(name, rows, numbered):
        emit_array(lines, "TDictRow", name, rows, lambda r: row_text(r, r["number"] if numbered else -1))

    table("Part1Rows", tables["part1"], True)
    table("Part2Rows", tables["part2"], True)
    table("Part3Rows", tables["part3"], True)
    lines.append("constexpr std::array<std::uint16_t, %d> OverlayRepeatGroups{%s};" % (
        len(OVERLAY_GROUPS), ", ".join("0x%04X" % g for g in OVERLAY_GROUPS)))
    lines.append("")
    table("Part3TailRows", tables["tail"], True)
    table("AppendedRows", tables["appended"], False)
    return ("\n".join(lines)).encode("utf-8")


def emit_supplement(tables):
    lines = ["// Generated by tools/dictionary/make_dictionary.py from pydicom's and DCMTK's",
             "// dictionaries; do not edit. The standard's entries DictionaryTable.inc lacks,",
             "// in tag order: group, element, representation, name, value multiplicity.",
             "// Then the repeating-group entries: the first tag, the bits a tag shares",
             "// with it, representation, name, value multiplicity.",
             ""]
    emit_array(lines, "TDictRow", "SupplementRows", tables["supplement"], lambda r: row_text(r, -1))
    emit_array(lines, "TDictRepeatRow", "RepeatingRows", tables["masks"],
               lambda m: "0x%08X, 0x%08X, vr%s, %s, %s" % (
                   m["tag"], m["mask"], m["vr"], c_string(m["name"]), c_string(m["vm"].encode("utf-8"))))
    return ("\n".join(lines)).encode("utf-8")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--entries", default=os.path.join(HERE, "entries.txt"))
    ap.add_argument("--overrides", default=os.path.join(HERE, "overrides.txt"))
    ap.add_argument("--pydicom", default="/usr/lib/python3/dist-packages/pydicom/_dicom_dict.py")
    ap.add_argument("--dcmtk", default="/usr/share/libdcmtk17/dicom.dic")
    ap.add_argument("--output", default=os.path.join(ROOT, "dicom", "dictionary", "DictionaryTable.inc"))
    ap.add_argument("--supplement", default=None,
                    help="default: DictionarySupplement.inc next to --output")
    args = ap.parse_args()
    supplement_path = args.supplement or os.path.join(os.path.dirname(os.path.abspath(args.output)),
                                                      "DictionarySupplement.inc")
    try:
        tables = build(args)
        data, supplement = emit(tables), emit_supplement(tables)
    except GenError as e:
        print("make_dictionary: %s" % e, file=sys.stderr)
        return 1
    with open(args.output, "wb") as f:
        f.write(data)
    with open(supplement_path, "wb") as f:
        f.write(supplement)
    return 0


if __name__ == "__main__":
    sys.exit(main())
