"""Images of the AVI export's tests, made with pydicom.

image OUT FRAMES COLUMNS ROWS [BAD]: an 8-bit MONOCHROME2 data set of FRAMES frames, a
  diagonal ramp with a bright disc that moves with the frame, window centre 128 and width
  256; with BAD, in RLE Lossless with flat frames and frame BAD's header naming no segment.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mpeg_oracle import frames_dataset, rle_frame  # noqa: E402


def image(out, frames, columns, rows, bad=None):
    from pydicom.uid import RLELossless

    ds = frames_dataset(frames, columns, rows)
    if bad is None:
        y, x = np.mgrid[0:rows, 0:columns]
        pixels = np.zeros((frames, rows, columns), np.uint8)
        for i in range(frames):
            ramp = (x + y) * 200 // max(columns + rows - 2, 1)
            cx, cy = columns * (i + 1) // (frames + 1), rows // 2
            disc = (x - cx) ** 2 + (y - cy) ** 2 < (min(columns, rows) // 5) ** 2
            pixels[i] = np.where(disc, 250, ramp)
        ds.PixelData = pixels.tobytes()
    else:
        from pydicom.encaps import encapsulate

        items = [rle_frame(20 * i, rows * columns) for i in range(frames)]
        items[int(bad)] = bytes(64)
        ds.file_meta.TransferSyntaxUID = RLELossless
        ds.PixelData = encapsulate(items)
        ds["PixelData"].VR = "OB"
        ds["PixelData"].is_undefined_length = True
    ds.save_as(out, write_like_original=False)


if __name__ == "__main__":
    if sys.argv[1] == "image":
        image(sys.argv[2], *map(int, sys.argv[3:6]), *sys.argv[6:7])
