#!/usr/bin/env python3
"""Writes priv2809.dic, a DCMTK data dictionary of the private groups 2809 and 2813,
from the library's dictionary table (dicom/dictionary/DictionaryTable.inc).

usage: make_priv2809_dic.py DictionaryTable.inc priv2809.dic"""
import re
import sys

ENTRY = re.compile(r'\{0x(2809|2813), 0x([0-9A-Fa-f]{4}), vr(\w+), -?\d+, "([^"]*)", "([^"]*)"\}')


def main():
    source, target = sys.argv[1], sys.argv[2]
    lines = ["# DCMTK dictionary of the application-server groups 2809 and 2813 (generated)"]
    with open(source, encoding="utf-8") as table:
        for match in ENTRY.finditer(table.read()):
            group, element, vr, name, vm = match.groups()
            if element.upper().endswith("0000") or not name:
                continue
            name = re.sub(r"[^A-Za-z0-9]", "", name)
            lines.append(f"({group},{element.upper()})\t{vr}\t{name}\t{vm or '1'}\tPrivate")
    with open(target, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
