"""Independent walk of the 3D plot's geometry for one view, in plain Python floats with
numpy's float32 where the control keeps singles.

Usage: graph3d_oracle.py W H ZOOMX ZOOMY THETA PHI ROWS COLUMNS
The lines: row k, value i = ((7 k + 13 i) mod 17) - 3 + k / 4, x = i, y = k.
Prints "center cx cy cz", "origin ox oy", then one line per trapeze in drawing order
(nearest first): "k i x0 y0 x1 y1 x2 y2 x3 y3" (screen points of its four corners).
"""
import math
import sys

import numpy as np


def f32(v):
    return float(np.float32(v))


def main():
    w, h = int(sys.argv[1]), int(sys.argv[2])
    zx, zy = f32(float(sys.argv[3])), f32(float(sys.argv[4]))
    theta_deg, phi_deg = int(sys.argv[5]) % 360, int(sys.argv[6]) % 360
    rows, cols = int(sys.argv[7]), int(sys.argv[8])
    pts = [[(f32(i), f32(k), f32(((7 * k + 13 * i) % 17) - 3 + k / 4)) for i in range(cols)] for k in range(rows)]
    flat = [p for row in pts for p in row]
    lo = [min(p[a] for p in flat) for a in range(3)]
    hi = [max(p[a] for p in flat) for a in range(3)]
    sums = [math.fsum(p[a] for p in flat) for a in range(3)]

    def norm(v, a):
        return f32((v - lo[a]) * 100.0 / (hi[a] - lo[a]))

    npts = [[tuple(norm(p[a], a) for a in range(3)) for p in row] for row in pts]
    n = len(flat)
    c = [norm(sums[a] / n, a) for a in range(3)]

    th, ph = theta_deg * 0.017453, phi_deg * 0.017453
    st, ct, sp, cp = math.sin(th), math.cos(th), math.sin(ph), math.cos(ph)
    sx, sy = w * zx / 100, h * zy / 100
    ox = w // 2 - round((c[0] * st - c[1] * ct) * sx)
    oy = h // 2 + round((c[0] * ct * sp + c[1] * st * sp + c[2] * cp) * sy)
    vx, vy = f32(10000 * cp * ct + c[0]), f32(10000 * cp * st + c[1])

    def project(p):
        x, y, z = p
        return (round((x * st - y * ct) * sx) + ox, oy - round((x * ct * sp + y * st * sp + z * cp) * sy))

    traps = []
    for k in range(rows - 1):
        for i in range(cols - 1):
            corners = [npts[k][i], npts[k][i + 1], npts[k + 1][i + 1], npts[k + 1][i]]
            cen = [f32(sum(q[a] for q in corners) / 4) for a in range(2)]
            d = (cen[0] - vx) ** 2 + (cen[1] - vy) ** 2
            traps.append((d, k, i, corners))
    traps.sort(key=lambda t: (t[0], t[1], t[2]))
    print("center %r %r %r" % tuple(c))
    print("origin %d %d" % (ox, oy))
    for d, k, i, corners in traps:
        print(k, i, " ".join("%d %d" % project(q) for q in corners))


main()
