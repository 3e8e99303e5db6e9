#!/usr/bin/env python3
"""An independent model of the editor's snapping grid, in plain float64 python.

Reads cases on stdin, one a line:

    <name> <point x y z> <origin x y z> <orientation x y z w> <axis bits> <distance>

and prints "<name> vector x y z": along each grid axis whose bit is set (1, 2, 4 for the
columns of the orientation's rotation matrix), the point is moved to the nearest grid plane,
measured from the origin; a remainder of exactly half a step stays on the lower side. A distance
of 0 or below is no grid.
"""

import math
import sys


def columns(q):
    x, y, z, w = q
    m = [[x * x - y * y - z * z + w * w, 2 * (x * y - w * z), 2 * (x * z + w * y)],
         [2 * (x * y + w * z), y * y - x * x - z * z + w * w, 2 * (y * z - w * x)],
         [2 * (x * z - w * y), 2 * (y * z + w * x), z * z - x * x - y * y + w * w]]
    return [[m[0][j], m[1][j], m[2][j]] for j in range(3)]


def dot(a, b):
    return sum(u * v for u, v in zip(a, b))


def snap(p, origin, q, bits, d):
    if bits == 0 or d <= 0:
        return p
    out = list(p)
    for i, axis in enumerate(columns(q)):
        if not bits & (1 << i):
            continue
        # The remainder keeps the sign of the dividend.
        r = math.fmod(dot(p, axis) - dot(origin, axis), d)
        step = 0.0
        if abs(r) > d / 2:
            step = d if r > 0 else -d
        out = [o - a * r + a * step for o, a in zip(out, axis)]
    return out


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        v = [float(w) for w in words[1:]]
        point, origin, q, bits, d = v[0:3], v[3:6], v[6:10], int(v[10]), v[11]
        print(words[0], "vector", " ".join("%.9g" % c for c in snap(point, origin, q, bits, d)))


if __name__ == "__main__":
    main()
