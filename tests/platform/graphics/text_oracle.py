#!/usr/bin/python3
"""Glyph oracle: Pillow's monochrome FreeType rendering of single characters.

usage: text_oracle.py [advances] FONTFILE PIXELS CODEPOINT...
Prints, for each code point, its set pixels cropped to their bounding box: one line
"rows", then the rows as '#' and '.'. With "advances": each character's unhinted
advance width in pixels instead.
"""
import sys

from PIL import ImageFont


def main():
    args = sys.argv[1:]
    advances = args[0] == "advances"
    if advances:
        args = args[1:]
    font = ImageFont.truetype(args[0], int(args[1]))
    for cp in args[2:]:
        if advances:
            print(font.getlength(chr(int(cp, 16))))
            continue
        mask = font.getmask(chr(int(cp, 16)), mode="1")
        box = mask.getbbox()
        if not box:
            print(0)
            continue
        x0, y0, x1, y1 = box
        print(y1 - y0)
        for y in range(y0, y1):
            print("".join("#" if mask.getpixel((x, y)) else "." for x in range(x0, x1)))


if __name__ == "__main__":
    main()
