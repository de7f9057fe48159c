"""The displayed grid of a small index image for every quarter turn and flip: numpy's
rot90 (counter-clockwise) followed by the flips of the turned picture. One line per
orientation: turns, horizontal flip, vertical flip, displayed width and height, then the
source index of every displayed pixel in row order."""
import numpy as np

rows, columns = 3, 5
index = np.arange(rows * columns).reshape(rows, columns)
for turns in range(4):
    for flip_h in (0, 1):
        for flip_v in (0, 1):
            shown = np.rot90(index, turns)
            if flip_h: shown = np.fliplr(shown)
            if flip_v: shown = np.flipud(shown)
            print(turns, flip_h, flip_v, shown.shape[1], shown.shape[0], *shown.ravel())
