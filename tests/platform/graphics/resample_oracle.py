#!/usr/bin/python3
"""Independent resampler oracle (numpy): stretches a raw 32-bit image.

usage: resample_oracle.py MODE SW SH DW DH IN OUT
MODE: nearest, linear, draft, cubic, mitchell, cubic100
IN holds SW*SH little-endian 0xAARRGGBB words; OUT receives DW*DH words.
Destination pixel x samples u = (x + 0.5) * sw / dw - 0.5; edges clamp.
"""
import sys
from fractions import Fraction

import numpy as np


def nearest_index(n_dst, sw, dw):
    x = np.arange(n_dst, dtype=object)
    return np.array([((2 * int(v) + 1) * sw) // (2 * dw) for v in x], dtype=np.int64)


def linear_taps(n_dst, sw, dw):
    i0s, i1s, ws = [], [], []
    for x in range(n_dst):
        u = Fraction((2 * x + 1) * sw - dw, 2 * dw)
        if u <= 0:
            i0, w = 0, 0
        else:
            i0 = u.numerator // u.denominator
            frac = u - i0
            w = int(Fraction(256) * frac + Fraction(1, 2))  # half up, frac >= 0
            if w == 256:
                i0, w = i0 + 1, 0
        if i0 >= sw - 1:
            i0, w = sw - 1, 0
        i0s.append(i0)
        i1s.append(min(i0 + 1, sw - 1))
        ws.append(w)
    return np.array(i0s), np.array(i1s), np.array(ws, dtype=np.int64)


def linear(img, dw, dh):
    sh, sw, _ = img.shape
    x0, x1, wx = linear_taps(dw, sw, dw)
    y0, y1, wy = linear_taps(dh, sh, dh)
    a = img.astype(np.int64)
    wx = wx[None, :, None]
    wy = wy[:, None, None]
    top = a[y0][:, x0] * (256 - wx) + a[y0][:, x1] * wx
    bottom = a[y1][:, x0] * (256 - wx) + a[y1][:, x1] * wx
    return ((top * (256 - wy) + bottom * wy + 32768) >> 16).astype(np.uint8)


def box_ranges(n_dst, s, d):
    lo = [(x * s) // d for x in range(n_dst)]
    hi = [min(max(((x + 1) * s) // d, lo[x] + 1), s) for x in range(n_dst)]
    return lo, hi


def draft(img, dw, dh):
    sh, sw, _ = img.shape
    if dw >= sw and dh >= sh:
        return linear(img, dw, dh)
    xl, xh = box_ranges(dw, sw, dw)
    yl, yh = box_ranges(dh, sh, dh)
    a = img.astype(np.int64)
    out = np.zeros((dh, dw, 4), dtype=np.uint8)
    for j in range(dh):
        for i in range(dw):
            block = a[yl[j]:yh[j], xl[i]:xh[i]]
            n = block.shape[0] * block.shape[1]
            out[j, i] = (block.reshape(-1, 4).sum(axis=0) + n // 2) // n
    return out


def cubic(t, a=-0.5):
    t = abs(t)
    if t < 1:
        return (a + 2) * t ** 3 - (a + 3) * t ** 2 + 1
    if t < 2:
        return a * t ** 3 - 5 * a * t ** 2 + 8 * a * t - 4 * a
    return 0.0


def mitchell(t):
    b = c = 1.0 / 3.0
    t = abs(t)
    if t < 1:
        return ((12 - 9 * b - 6 * c) * t ** 3 + (-18 + 12 * b + 6 * c) * t ** 2 + (6 - 2 * b)) / 6
    if t < 2:
        return ((-b - 6 * c) * t ** 3 + (6 * b + 30 * c) * t ** 2 + (-12 * b - 48 * c) * t + (8 * b + 24 * c)) / 6
    return 0.0


def kernel_matrix(n_dst, s, d, k, table):
    """Row x: weights over the s source pixels for destination pixel x."""
    m = np.zeros((n_dst, s))
    scale = d / s if d < s else 1.0
    radius = 2.0 / scale
    for x in range(n_dst):
        u = (x + 0.5) * s / d - 0.5
        if table:
            base = np.floor(u)
            u = base + round((u - base) * table) / table  # halves to even
        j_lo, j_hi = int(np.ceil(u - radius)), int(np.floor(u + radius))
        for j in range(j_lo, j_hi + 1):
            m[x, min(max(j, 0), s - 1)] += k((j - u) * scale)
        m[x] /= m[x].sum()
    return m


def kernel(img, dw, dh, k, table=0):
    sh, sw, _ = img.shape
    mx = kernel_matrix(dw, sw, dw, k, table)
    my = kernel_matrix(dh, sh, dh, k, table)
    a = img.astype(np.float64)
    v = np.einsum("ys,sxc->yxc", my, a)
    h = np.einsum("xs,ysc->yxc", mx, v)
    return np.clip(np.rint(h), 0, 255).astype(np.uint8)


def main():
    mode, sw, sh, dw, dh, src, dst = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6], sys.argv[7]
    img = np.fromfile(src, dtype=np.uint8).reshape(sh, sw, 4)
    if sw == dw and sh == dh:
        out = img
    elif mode == "nearest":
        out = img[nearest_index(dh, sh, dh)][:, nearest_index(dw, sw, dw)]
    elif mode == "linear":
        out = linear(img, dw, dh)
    elif mode == "draft":
        out = draft(img, dw, dh)
    elif mode == "cubic":
        out = kernel(img, dw, dh, cubic)
    elif mode == "mitchell":
        out = kernel(img, dw, dh, mitchell)
    elif mode == "cubic100":
        out = kernel(img, dw, dh, cubic, 100)
    else:
        raise SystemExit("unknown mode " + mode)
    np.ascontiguousarray(out).tofile(dst)


if __name__ == "__main__":
    main()
