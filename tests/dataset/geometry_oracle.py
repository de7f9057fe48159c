"""Geometry cases computed by other methods than the library's: numpy least squares for
plane intersections, exact fractions for segment crossings and clipping, the arc tangent
of cross and dot products for angles. One case per line, fields separated by blanks."""
import random
import sys
from fractions import Fraction

import numpy as np

rng = random.Random(20240610)
out = sys.stdout


def line(*fields):
    out.write(" ".join(repr(f) if isinstance(f, float) else str(f) for f in fields) + "\n")


# Point to segment: distance to the supporting line when the foot falls inside, else the
# nearer end.
for _ in range(200):
    p = np.array([rng.uniform(-50, 50), rng.uniform(-50, 50)])
    a = np.array([rng.uniform(-50, 50), rng.uniform(-50, 50)])
    b = a + np.array([rng.uniform(-30, 30), rng.uniform(-30, 30)])
    d = b - a
    foot = np.dot(p - a, d) / np.dot(d, d)
    if 0 < foot < 1:
        dist = abs(d[0] * (p - a)[1] - d[1] * (p - a)[0]) / np.linalg.norm(d)
        near = a + foot * d
    else:
        near = a if foot <= 0 else b
        dist = np.linalg.norm(p - near)
    line("psd", *map(float, (*p, *a, *b, dist, *near)))

# Point to 3D segment, sampled densely and refined by golden section on the parameter.
for _ in range(100):
    a, b, p = (np.array([rng.uniform(-20, 20) for _ in range(3)]) for _ in range(3))
    f = lambda t: np.linalg.norm(a + t * (b - a) - p)
    lo, hi = 0.0, 1.0
    for _ in range(200):
        m1, m2 = lo + (hi - lo) * 0.382, lo + (hi - lo) * 0.618
        if f(m1) < f(m2): hi = m2
        else: lo = m1
    best = min(f(0.0), f(1.0), f((lo + hi) / 2))
    line("psd3", *map(float, (*a, *b, *p, best)))


def unit(v):
    return v / np.linalg.norm(v)


# Plane pairs: a point of the common line by least squares, and its direction.
for _ in range(100):
    n1, n2 = unit(np.array([rng.uniform(-1, 1) for _ in range(3)])), unit(np.array([rng.uniform(-1, 1) for _ in range(3)]))
    o1, o2 = np.array([rng.uniform(-100, 100) for _ in range(3)]), np.array([rng.uniform(-100, 100) for _ in range(3)])
    A = np.array([n1, n2])
    rhs = np.array([np.dot(n1, o1), np.dot(n2, o2)])
    point = np.linalg.lstsq(A, rhs, rcond=None)[0]
    line("planes", *map(float, (*o1, *n1, *o2, *n2, *point, *np.cross(n1, n2))))

# Segment against plane in exact fractions: 0 miss, 1 crossing (with its point).
for _ in range(100):
    p0 = [rng.randint(-50, 50) for _ in range(3)]
    p1 = [rng.randint(-50, 50) for _ in range(3)]
    o = [rng.randint(-20, 20) for _ in range(3)]
    n = [rng.randint(-3, 3) for _ in range(3)]
    if n == [0, 0, 0]: n = [0, 0, 1]
    den = sum(Fraction(n[i]) * (p1[i] - p0[i]) for i in range(3))
    num = -sum(Fraction(n[i]) * (p0[i] - o[i]) for i in range(3))
    if den == 0:
        continue
    t = num / den
    hit = 1 if 0 <= t <= 1 else 0
    pt = [float(p0[i] + t * (p1[i] - p0[i])) for i in range(3)]
    line("segplane", *p0, *p1, *o, *n, hit, *pt)

# Clipping: exact Liang-Barsky in fractions. Lines passing within a pixel of a corner are
# left out (integer clipping may decide either way there).
cases = 0
while cases < 300:
    x1, y1, x2, y2 = (rng.randint(-60, 80) for _ in range(4))
    left, top = rng.randint(-10, 10), rng.randint(-10, 10)
    right, bottom = left + rng.randint(1, 60), top + rng.randint(1, 60)
    if (x1, y1) == (x2, y2):
        continue
    dx, dy = x2 - x1, y2 - y1
    t0, t1 = Fraction(0), Fraction(1)
    ok = True
    for p, q in ((-dx, x1 - left), (dx, right - x1), (-dy, y1 - top), (dy, bottom - y1)):
        if p == 0:
            if q < 0: ok = False
        else:
            r = Fraction(q, p)
            if p < 0: t0 = max(t0, r)
            else: t1 = min(t1, r)
    visible = ok and t0 <= t1
    length = (dx * dx + dy * dy) ** 0.5
    near_corner = any(abs(dx * (cy - y1) - dy * (cx - x1)) / length < 1.5
                      for cx in (left, right) for cy in (top, bottom))
    if near_corner:
        continue
    ends = [float(x1 + t0 * dx), float(y1 + t0 * dy), float(x1 + t1 * dx), float(y1 + t1 * dy)] if visible else [0.0] * 4
    line("clip", x1, y1, x2, y2, left, top, right, bottom, int(visible), *ends)
    cases += 1

# Angles by the arc tangent of |cross| and dot, collinear and opposite triples included.
triples = [((0, 0), (5, 0), (10, 0)), ((0, 0), (5, 0), (0, 0)), ((0, 0), (3, 3), (9, 9)),
           ((1, 1), (4, 5), (1, 1)), ((0, 0), (7, 1), (14, 2)), ((0, 0), (7, 1), (-7, -1))]
for _ in range(200):
    triples.append(tuple((rng.randint(-30, 30), rng.randint(-30, 30)) for _ in range(3)))
for p0, p1, p2 in triples:
    u = np.subtract(p1, p0); v = np.subtract(p2, p1)
    seg = 0.0 if not u.any() or not v.any() else float(np.arctan2(abs(np.cross(u, v)), np.dot(u, v)))
    a = np.subtract(p0, p1); b = np.subtract(p2, p1)
    vert = 0.0 if not a.any() or not b.any() or p0 == p2 else float(np.degrees(np.arctan2(abs(np.cross(a, b)), np.dot(a, b))))
    line("angle", *p0, *p1, *p2, seg, vert)
