#!/usr/bin/python3
# Oracle of the Windows-1252 mapping: for each byte, Python's cp1252 codec's UTF-8 text in
# hex, or "-" for the five bytes the codec leaves undefined.
import sys

for b in range(256):
    try:
        sys.stdout.write(bytes([b]).decode("cp1252").encode("utf-8").hex() + "\n")
    except UnicodeDecodeError:
        sys.stdout.write("-\n")
