"""The displayed grid of a small index image for every quarter turn and flip: numpy's
rot90 (counter-clockwise) followed by the flips of the turned picture. One line per
orientation: turns, horizontal flip, vertical flip, displayed width and height, then the
source index of every displayed pixel in row order.

With the argument "corners" the same is done to the (rows + 1) x (columns + 1) grid of
pixel corners: each displayed corner gives the index y * (columns + 1) + x of the image
corner (x, y) it shows."""
import sys

import numpy as np

rows, columns = 3, 5
corners = len(sys.argv) > 1 and sys.argv[1] == "corners"
height, width = (rows + 1, columns + 1) if corners else (rows, columns)
index = np.arange(height * width).reshape(height, width)
for turns in range(4):
    for flip_h in (0, 1):
        for flip_v in (0, 1):
            shown = np.rot90(index, turns)
            if flip_h: shown = np.fliplr(shown)
            if flip_v: shown = np.flipud(shown)
            print(turns, flip_h, flip_v, shown.shape[1], shown.shape[0], *shown.ravel())
